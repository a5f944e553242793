#pragma once
// The font families of the themes: Inter from the system's fonts (fonts-inter) with the default
// family as fallback, and the Material icon font whose glyphs are named by ligature ("play_arrow").

#include <QString>

namespace velcarion {

class FontSource {
public:
    static QString textFamily();
    static QString iconFamily();
    // Tests: the family chosen when the given family is available or not.
    static QString textFamilyFrom(const QStringList &availableFamilies, const QString &defaultFamily);
};

} // namespace velcarion
