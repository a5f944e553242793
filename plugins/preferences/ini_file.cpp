#include "plugins/preferences/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

char hexUpper(uint nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

// A key or section name: letters, digits, '_', '-' and '.' as they are, '/' as '\', other
// characters as %XX (up to U+00FF) or %UXXXX.
QByteArray escapeKey(const QString &key)
{
    QByteArray out;
    for (QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/') {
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

// The reverse, as QSettings reads it: bytes outside escapes are Latin-1, a broken escape is kept.
QString unescapeKey(const QByteArray &key)
{
    QString out;
    for (qsizetype i = 0; i < key.size();) {
        const char ch = key[i];
        if (ch == '\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (ch != '%' || i == key.size() - 1) {
            out += QChar::fromLatin1(ch);
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (key[first] == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= key.size();
        const uint code = ok ? key.mid(first, digits).toUInt(&ok, 16) : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(char16_t(code));
        i = first + digits;
    }
    return out;
}

// A text value: a leading '@' doubled (QSettings reads "@..." as a typed value), control characters
// as C escapes, quotes and backslashes escaped, other characters as UTF-8. Quoted when it holds
// ';', ',' or '=' or begins or ends with a blank, so it is read back as one text.
QByteArray escapeValue(const QString &text)
{
    const QString value = text.startsWith(u'@') ? u'@' + text : text;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHex = false; // after a numeric escape a hex digit would extend it
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t ch = value[i].unicode();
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
        default:
            if (ch <= 0x1F || ch == 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else {
                // A surrogate pair is one character.
                const qsizetype length = QChar::isHighSurrogate(ch) && i + 1 < value.size()
                        && value[i + 1].isLowSurrogate() ? 2 : 1;
                out += QStringView(value).mid(i, length).toUtf8();
                i += length - 1;
            }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

void chopBlanks(QString &text, qsizetype limit)
{
    qsizetype end = text.size();
    while (end > limit && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text.truncate(end);
}

// The escape sequence whose code is at raw[i], after its backslash: appends what it stands for to
// text and moves i past it.
void unescapeSequence(const QByteArray &raw, qsizetype &i, QString &text)
{
    const qsizetype n = raw.size();
    const char code = raw[i++];
    switch (code) {
    case 'a': text += u'\a'; break;
    case 'b': text += u'\b'; break;
    case 'f': text += u'\f'; break;
    case 'n': text += u'\n'; break;
    case 'r': text += u'\r'; break;
    case 't': text += u'\t'; break;
    case 'v': text += u'\v'; break;
    case '"':
    case '?':
    case '\'':
    case '\\': text += QChar::fromLatin1(code); break;
    case 'x':
        if (i < n && isHexDigit(raw[i])) {
            char16_t value = 0;
            while (i < n && isHexDigit(raw[i]))
                value = char16_t(value * 16 + hexValue(raw[i++]));
            text += QChar(value);
        }
        break;
    case '\n':
    case '\r':
        // A continued line; a CR LF pair is one break.
        if (i < n && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != code)
            ++i;
        break;
    default:
        if (code >= '0' && code <= '7') {
            char16_t value = char16_t(code - '0');
            while (i < n && raw[i] >= '0' && raw[i] <= '7')
                value = char16_t(value * 8 + (raw[i++] - '0'));
            text += QChar(value);
        }
        break; // any other escaped character is dropped
    }
}

// A value as QSettings reads it. False when it is a list (a ',' outside quotes), which is not a text.
bool unescapeValue(const QByteArray &raw, QString *text)
{
    QString current;
    bool list = false;
    bool quoted = false;
    bool inQuotes = false;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    auto skipBlanks = [&] {
        while (i < n && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0; // blanks before this were escaped or quoted: they stay
    while (i < n) {
        const char ch = raw[i];
        if (ch == '\\') {
            if (++i >= n)
                break;
            unescapeSequence(raw, i, current);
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
            list = true;
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            qsizetype j = i + 1;
            while (j < n && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            current += QString::fromUtf8(raw.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopBlanks(current, chopLimit);
    *text = current;
    return !list;
}

// QSettings' reading of a text: "@@" stands for one '@', "@String(...)" for its content, and the
// other "@Type(...)" forms are typed values.
std::optional<QString> textOf(const QString &value)
{
    if (!value.startsWith(u'@'))
        return value;
    if (value.endsWith(u')')) {
        if (value.startsWith(QLatin1String("@String(")))
            return value.mid(8).chopped(1);
        for (const char *typed : {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
            if (value.startsWith(QLatin1String(typed)))
                return std::nullopt;
        if (value == QLatin1String("@Invalid()"))
            return std::nullopt;
    }
    if (value.startsWith(QLatin1String("@@")))
        return value.mid(1);
    return value;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// The file's lines as QSettings splits them: a ';' outside quotes starts a comment, a line break
// inside quotes or after a backslash continues the line. Each with the position of its first '='
// outside quotes (-1 when none).
QList<QPair<QByteArray, qsizetype>> splitLines(const QByteArray &data)
{
    QList<QPair<QByteArray, qsizetype>> lines;
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isBlank(data[i]))
            ++i;
        if (i >= n)
            break;
        if (data[i] == ';') {
            while (i < n && data[i] != '\n' && data[i] != '\r')
                ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype equals = -1;
        bool inQuotes = false;
        for (; i < n; ++i) {
            const char ch = data[i];
            if (ch == '\\') {
                if (i + 1 < n) {
                    ++i;
                    const char next = data[i];
                    if (i + 1 < n && ((next == '\n' && data[i + 1] == '\r') || (next == '\r' && data[i + 1] == '\n')))
                        ++i;
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (ch == '=') {
                if (!inQuotes && equals < 0)
                    equals = i - start;
            } else if (!inQuotes && (ch == '\n' || ch == '\r' || ch == ';')) {
                break;
            }
        }
        lines.append({data.mid(start, i - start), equals});
    }
    return lines;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString IniFile::normalizedKey(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

IniFile IniFile::parse(const QByteArray &data)
{
    IniFile file;
    QString section; // "" or "name/"
    for (const auto &[line, equals] : splitLines(data)) {
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArray name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1)) + u'/';
            else
                section = unescapeKey(name) + u'/';
            continue;
        }
        if (equals < 0)
            continue;
        const QString key = normalizedKey(section + unescapeKey(line.left(equals).trimmed()));
        if (!key.isEmpty())
            file.m_entries.insert(key, line.mid(equals + 1).trimmed());
    }
    return file;
}

QByteArray IniFile::serialize() const
{
    // Sections by a key's first segment; the rest of the key (its '/' as '\') names the entry.
    QMap<QString, QList<QPair<QString, QByteArray>>> sections;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        const QByteArray name = escapeKey(it.key());
        if (!out.isEmpty())
            out += '\n';
        if (name.isEmpty())
            out += "[General]\n";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%" + name + "]\n"; // "[General]" would be the entries without a section
        else
            out += '[' + name + "]\n";
        for (const auto &[key, value] : it.value())
            out += escapeKey(key) + '=' + value + '\n';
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
    QString value;
    if (!unescapeValue(*it, &value))
        return std::nullopt;
    return textOf(value);
}

void IniFile::setText(const QString &key, const QString &value)
{
    m_entries.insert(normalizedKey(key), escapeValue(value));
}

} // namespace velcarion
