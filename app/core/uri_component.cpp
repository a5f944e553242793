/*
 * Percent-encodes text byte by byte over its UTF-8 form, keeping only the unreserved set as it is.
 */
#include "core/uri_component.h"

namespace velcarion {

namespace {
// Works on single bytes, so no byte of a multibyte character is ever unreserved.
bool isUnreserved(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}
} // namespace

QString encodeUriComponent(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    // Worst case: every byte becomes three characters.
    out.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c)) {
            out.append(QLatin1Char(char(c)));
        } else {
            out.append(QLatin1Char('%'));
            // High nibble, then low: "a b/é" becomes "a%20b%2F%C3%A9", é being the two UTF-8 bytes
            // C3 A9.
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0x0f]));
        }
    }
    return out;
}

} // namespace velcarion
