#include "plugins/preferences/ini_file.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velcarion {

namespace {

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    return (ch | 0x20) - 'a' + 10;
}

bool isOctalDigit(char ch) { return ch >= '0' && ch <= '7'; }

char hexUpper(uint nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

// A key, a segment of one or a section name: letters, digits, '_', '-' and '.' as they are, '/' as
// '\', other characters as %XX (up to U+00FF) or %UXXXX. A '/' at the end is %2F: a '\' there would
// take the '=' after it.
QByteArray escapeKey(QStringView key)
{
    QByteArray out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t ch = key[i].unicode();
        if (ch == u'/' && i + 1 < key.size()) {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')
                   || ch == u'_' || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hexUpper(ch >> 4);
            out += hexUpper(ch);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexUpper(ch >> shift);
        }
    }
    return out;
}

// The reverse, as QSettings reads it: the bytes are UTF-8 (a byte-order mark at their start is
// dropped), '\' is '/', and an escape that is not one (too short, not hexadecimal) is kept as text.
QString unescapeKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString out;
    out.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size();) {
        const QChar ch = decoded[i];
        if (ch == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == decoded.size() - 1) {
            out += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= decoded.size();
        const ushort code = ok ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// QSettings writes the texts of these typed values (bytes as Latin-1 characters) with every
// character above U+007E escaped.
bool holdsBytes(const QString &text)
{
    return text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
        || text.startsWith(QLatin1String("@DateTime("));
}

// One text, as it reads back exactly: control characters as C escapes, quotes and backslashes
// escaped, other characters as UTF-8. Escaped too: U+FEFF, which the reader drops as a byte-order
// mark where its UTF-8 decoding starts, and a lone surrogate, which has no UTF-8 form. Quoted when it
// holds ';', ',' or '=' or begins or ends with a blank, so it is read back as one text.
QByteArray escapeText(const QString &text)
{
    const bool bytes = holdsBytes(text);
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHex = false; // after a numeric escape a hex digit would extend it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            needsQuotes = true;
        if (escapeNextIfHex && ch < 0x80 && isHexDigit(char(ch))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
        case u'\0': out += "\\0"; escapeNextIfHex = true; break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default: {
            const bool pair = QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (ch <= 0x1F || ch == 0x7F || (bytes && ch > 0x7F) || ch == 0xFEFF || (QChar::isSurrogate(ch) && !pair)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else {
                const qsizetype length = pair ? 2 : 1;
                out += QStringView(text).sliced(i, length).toUtf8();
                i += length - 1;
            }
        }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

// A value: one text, or a list of texts separated by ", ".
QByteArray escapeValue(const QStringList &texts)
{
    QByteArray out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += escapeText(texts[i]);
    }
    return out;
}

void chopBlanks(QString &text, qsizetype limit)
{
    qsizetype end = text.size();
    while (end > limit && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text.truncate(end);
}

// The character a one-letter escape stands for; 0 when code is not one.
char simpleEscape(char code)
{
    switch (code) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\': return code;
    default: return 0;
    }
}

// A value's texts as QSettings reads them before typing: one text, or a list of two or more when a
// ',' outside quotes separates them. Blanks around a text go unless escaped or quoted; an escape
// that ends the value ends it as it stands.
QStringList decodeValue(QByteArrayView raw)
{
    QStringList texts;
    QString current;
    // One decoder for the whole value: a character's bytes may be split by an escape, a quote or a
    // ',', and only the first bytes decoded may lose a byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8);
    bool quoted = false;
    bool inQuotes = false;
    bool choppable = true;
    const qsizetype n = raw.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0; // blanks before this were escaped or quoted: they stay
    while (i < n) {
        const char ch = raw[i];
        if (ch == '\\') {
            if (++i >= n) {
                choppable = false;
                break;
            }
            const char code = raw[i++];
            if (const char simple = simpleEscape(code)) {
                current += QChar::fromLatin1(simple);
            } else if (code == 'x' ? i < n && isHexDigit(raw[i]) : isOctalDigit(code)) {
                // As many digits as follow; the character keeps the low 16 bits.
                const int base = code == 'x' ? 16 : 8;
                auto digit = [base](char d) {
                    if (base == 16)
                        return isHexDigit(d) ? hexValue(d) : -1;
                    return isOctalDigit(d) ? d - '0' : -1;
                };
                char16_t value = base == 8 ? char16_t(code - '0') : 0;
                while (i < n && digit(raw[i]) >= 0)
                    value = char16_t(value * base + digit(raw[i++]));
                current += QChar(value);
                if (i >= n) {
                    choppable = false;
                    break;
                }
            } else if (code == 'x' && i >= n) {
                choppable = false;
                break;
            } else if ((code == '\n' || code == '\r') && i < n && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != code) {
                ++i; // a continued line; a CR LF pair is one break
            }
            // any other escaped character is dropped
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = current.size();
            }
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks(current, chopLimit);
            texts.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            qsizetype j = i + 1;
            while (j < n && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            current += utf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (choppable && !quoted)
        chopBlanks(current, chopLimit);
    texts.append(current);
    return texts;
}

// The number of figures QSettings finds in "@Rect(...)" and the like: one after each blank, and
// one at each ')'.
qsizetype figureCount(const QString &value, qsizetype open)
{
    qsizetype count = 0;
    for (qsizetype i = open + 1; i < value.size(); ++i)
        count += value[i] == u' ' || value[i] == u')';
    return count;
}

// QSettings' typing of a value: a list, "@ByteArray(...)", "@Variant(...)" and the other typed forms
// are not texts; "@String(...)" stands for its content, "@@" for one '@'.
std::optional<QString> textOf(const QStringList &texts)
{
    if (texts.size() != 1)
        return std::nullopt;
    const QString &value = texts.first();
    if (!value.startsWith(u'@'))
        return value;
    if (value.endsWith(u')')) {
        if (holdsBytes(value) || value == QLatin1String("@Invalid()"))
            return std::nullopt;
        if (value.startsWith(QLatin1String("@String(")))
            return value.sliced(8).chopped(1);
        // A rectangle, size or point needs its number of figures; otherwise it is a text.
        if ((value.startsWith(QLatin1String("@Rect(")) && figureCount(value, 5) == 4)
            || (value.startsWith(QLatin1String("@Size(")) && figureCount(value, 5) == 2)
            || (value.startsWith(QLatin1String("@Point(")) && figureCount(value, 6) == 2))
            return std::nullopt;
    }
    if (value.startsWith(QLatin1String("@@")))
        return value.sliced(1);
    return value;
}

bool isLineSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// One line of the file: where it starts, its length and its first '=' outside quotes (from its
// start; -1 when none).
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
};

// The next line from pos, as QSettings splits them: blanks, line breaks and comment lines (a ';'
// first) before it are skipped; it ends at a line break or a ';' outside quotes (a quote left open
// runs to the end of the file); a backslash takes the next byte with it, and both bytes of a CR LF
// pair. Moves pos past it; false when no line is left.
bool nextLine(QByteArrayView data, qsizetype &pos, Line &line)
{
    const qsizetype n = data.size();
    qsizetype start = pos;
    while (start < n && isLineSpace(data[start]))
        ++start;
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < n) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && equals < 0)
                equals = i - 1 - start;
        } else if (ch == '\n' || ch == '\r') {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char next = data[i++];
                if (i < n && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < n && isLineSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line = {start, i - start, equals};
    return line.length > 0;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString IniFile::normalizedKey(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

IniFile IniFile::parse(const QByteArray &data)
{
    // The sections first: a line that begins with '[' starts one, and the lines of every section of
    // one name are read together, section by section in the order of their names, so that of two
    // lines that give one key, QSettings' choice wins. A byte-order mark is skipped while sections
    // are found; in the first line of [General] it is left to the key's decoding.
    QMap<QString, QByteArray> sections; // "" or "name/" -> its lines
    QString current;
    qsizetype currentStart = 0;
    auto flush = [&](qsizetype end) {
        QByteArray &lines = sections[current];
        if (!lines.isEmpty())
            lines += '\n';
        lines += QByteArrayView(data).sliced(currentStart, end - currentStart);
    };
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    Line line;
    while (nextLine(data, pos, line)) {
        const QByteArrayView text = QByteArrayView(data).sliced(line.start, line.length);
        if (!text.startsWith('['))
            continue;
        flush(line.start);
        const qsizetype close = text.indexOf(']');
        const QByteArrayView name = text.first(close < 0 ? text.size() : close).sliced(1).trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            current.clear();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
            current = QString::fromLatin1(name.sliced(1)) + u'/';
        else
            current = unescapeKey(name) + u'/';
        currentStart = pos;
    }
    flush(data.size());

    IniFile file;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        const QByteArrayView lines = it.value();
        qsizetype at = 0;
        while (nextLine(lines, at, line)) {
            if (line.equals < 0)
                continue;
            const QByteArrayView text = lines.sliced(line.start, line.length);
            file.m_entries.insert(it.key() + unescapeKey(text.first(line.equals).trimmed()),
                                  decodeValue(text.sliced(line.equals + 1)));
        }
    }
    return file;
}

QByteArray IniFile::serialize() const
{
    // [General] holds the keys without '/'. A key with one is written in the section of its first
    // segment, an empty one included ("[]" reads as the section "", "[General]" as no section).
    QByteArray general;
    QMap<QString, QByteArray> sections;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QStringView name = slash < 0 ? QStringView(it.key()) : QStringView(it.key()).sliced(slash + 1);
        const QByteArray entry = escapeKey(name) + '=' + escapeValue(it.value()) + '\n';
        if (slash < 0)
            general += entry;
        else
            sections[it.key().first(slash)] += entry;
    }
    QByteArray out;
    if (!general.isEmpty())
        out += "[General]\n" + general;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        const QByteArray name = escapeKey(it.key());
        if (!out.isEmpty())
            out += '\n';
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%" + name + "]\n"; // "[General]" would be the entries without a section
        else
            out += '[' + name + "]\n";
        out += it.value();
    }
    return out;
}

std::optional<IniFile> IniFile::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return IniFile();
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return parse(data);
}

bool IniFile::save(const QString &path, QString *error) const
{
    const QByteArray data = serialize();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // Never QSaveFile's direct-write fallback: that would write over the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    // A short write is not always flagged as an error (a file-size limit cuts a write part-way):
    // the count decides.
    if (file.write(data) != data.size()) {
        *error = file.error() != QFileDevice::NoError ? file.errorString() : systemError();
        file.cancelWriting();
        return false;
    }
    // QSaveFile::commit() ignores a failed sync; a full disk can show only here.
    if (::fsync(file.handle()) != 0) {
        *error = systemError();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    // The rename is on disk once the folder is synced. It has happened either way, so a failure
    // here does not make the write a failed one.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<QString> IniFile::text(const QString &key) const
{
    const auto it = m_entries.constFind(normalizedKey(key));
    if (it == m_entries.cend())
        return std::nullopt;
    return textOf(*it);
}

QStringList IniFile::keys() const
{
    QStringList reachable;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it.key().isEmpty() && normalizedKey(it.key()) == it.key())
            reachable.append(it.key());
    }
    return reachable;
}

void IniFile::setText(const QString &key, const QString &value)
{
    // QSettings reads "@..." as a typed value: a text's leading '@' is doubled.
    m_entries.insert(normalizedKey(key), {value.startsWith(u'@') ? u'@' + value : value});
}

} // namespace velcarion
