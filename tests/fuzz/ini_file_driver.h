#pragma once
// Checks the preferences file's reader and writer against QSettings, the reader every such file must
// satisfy, on any bytes: QSettings reads the file that IniFile writes after loading them as it reads
// the bytes themselves (every key, every value); IniFile's texts are the texts QSettings gives; a
// second load and save changes nothing; and a text set on top, under a key and with a value taken
// from the bytes, reads back exactly through both readers. Shared by the fuzzer and the corpus
// replay test.

#include "plugins/preferences/ini_file.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace velcarion::fuzz {

// Every key QSettings lists in the file, with the value it gives for it.
inline QMap<QString, QVariant> settingsRead(const QDir &folder, const QByteArray &data)
{
    // A name of its own each time: QSettings keeps what it read of a path for the process.
    static int count = 0;
    const QString path = folder.filePath(QStringLiteral("read-%1.ini").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    QMap<QString, QVariant> read;
    {
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            read.insert(key, IniFile::normalizedKey(key).isEmpty() ? QVariant() : settings.value(key));
    }
    QFile::remove(path);
    return read;
}

inline QByteArray stored(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

// Equal types and equal stored forms (NaN, and types without ==, compare so too).
inline bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    return !a.isValid() || a == b || stored(a) == stored(b);
}

// A value for a fault message: a text quoted, with other than printable ASCII as \uXXXX; any
// other value as its type and stored bytes.
inline QString show(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(value.typeName()), QString::fromLatin1(stored(value).toHex()));
    QString out = QStringLiteral("\"");
    for (const QChar ch : value.toString()) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F && ch != u'\\')
            out += ch;
        else
            out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

// The first difference between two readings; empty when there is none.
inline QString difference(const QMap<QString, QVariant> &expected, const QMap<QString, QVariant> &actual)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            return QStringLiteral("key %1 is gone").arg(show(it.key()));
        if (!sameValue(it.value(), actual.value(it.key())))
            return QStringLiteral("key %1 was %2, is %3").arg(show(it.key()), show(it.value()), show(actual.value(it.key())));
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            return QStringLiteral("key %1 is new").arg(show(it.key()));
    }
    return {};
}

// What broke for input; empty when nothing did. folder takes the files QSettings reads.
inline QString checkIniFile(const QByteArray &input, const QDir &folder)
{
    const QMap<QString, QVariant> before = settingsRead(folder, input);
    const IniFile parsed = IniFile::parse(input);
    const QByteArray saved = parsed.serialize();
    if (const QString d = difference(before, settingsRead(folder, saved)); !d.isEmpty())
        return QStringLiteral("load and save: ") + d;
    if (IniFile::parse(saved).serialize() != saved)
        return QStringLiteral("a second load and save changed the file");

    // The keys a look-up reaches, and their texts.
    QStringList reachable;
    for (const QString &key : before.keys()) {
        if (!key.isEmpty() && IniFile::normalizedKey(key) == key)
            reachable.append(key);
    }
    if (parsed.keys() != reachable)
        return QStringLiteral("keys %1, QSettings reaches %2").arg(parsed.keys().join(u'|'), reachable.join(u'|'));
    for (const QString &key : reachable) {
        const std::optional<QString> text = parsed.text(key);
        const QVariant value = before.value(key);
        if (text && (value.metaType().id() != QMetaType::QString || value.toString() != *text))
            return QStringLiteral("text of %1 is %2, QSettings gives %3").arg(show(key), show(*text), show(value));
    }

    // A text set on top. Its value: the bytes as UTF-16 (lone surrogates, U+FEFF, controls); its
    // key: the value's start.
    const QString value(reinterpret_cast<const QChar *>(input.constData()), input.size() / 2);
    QString key = value.left(8);
    if (IniFile::normalizedKey(key).isEmpty())
        key = QStringLiteral("k");
    IniFile changed = parsed;
    changed.setText(key, value);
    const QByteArray written = changed.serialize();
    QMap<QString, QVariant> expected = before;
    expected.insert(IniFile::normalizedKey(key), value);
    if (const QString d = difference(expected, settingsRead(folder, written)); !d.isEmpty())
        return QStringLiteral("a text set on top: ") + d;
    if (IniFile::parse(written).text(key) != std::optional<QString>(value))
        return QStringLiteral("a text set on top does not read back");
    return {};
}

} // namespace velcarion::fuzz
