/*
 * Chooses the text and icon font families once per process, each kept in a function-local static,
 * so the first call's outcome holds for the rest of the run. The text family falls back to the
 * application's default font when Inter is not listed. The icon family is loaded from the
 * package's file when the font database does not list it.
 */
#include "platform/font_source.h"

#include "core/logging.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velcarion {

namespace {
const QString interFamily = QStringLiteral("Inter");
const QString materialIconsFamily = QStringLiteral("Material Icons");
const QString materialIconsFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
} // namespace

QString FontSource::textFamilyFrom(const QStringList &availableFamilies, const QString &defaultFamily)
{
    // An exact match on the family name; any other spelling falls back.
    return availableFamilies.contains(interFamily) ? interFamily : defaultFamily;
}

QString FontSource::textFamily()
{
    // Runs only on the first call, so a font installed later in the run is not picked up.
    static const QString family = [] {
        const QString chosen = textFamilyFrom(QFontDatabase::families(), QGuiApplication::font().family());
        if (chosen != interFamily)
            qCDebug(lcCore) << "[FontSource] Inter is not installed; using" << chosen;
        return chosen;
    }();
    return family;
}

QString FontSource::iconFamily()
{
    static const QString family = [] {
        if (QFontDatabase::families().contains(materialIconsFamily))
            return materialIconsFamily;
        // Not known to fontconfig (e.g. a fresh font cache): load the package's file directly.
        if (QFile::exists(materialIconsFile)) {
            // On failure addApplicationFont gives -1, whose family list is empty, so the code
            // falls through to the fallback below.
            const int id = QFontDatabase::addApplicationFont(materialIconsFile);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        qCDebug(lcCore) << "[FontSource] The Material icon font is not installed";
        // The expected family name is returned even when nothing provides it.
        return materialIconsFamily;
    }();
    return family;
}

} // namespace velcarion
