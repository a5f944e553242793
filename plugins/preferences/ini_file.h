#pragma once
// The preferences file's entries in the INI form of QSettings::IniFormat: files written by QSettings
// read here, and a file written here reads back the same through QSettings (key escaping, quoting,
// sections from the first '/' of a key, "@" prefixes). Text entries are decoded; any other entry
// (a list, an @ByteArray or @Variant value) is kept as it stands in the file and written back unchanged.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velcarion {

class IniFile {
public:
    // Parses the file's bytes.
    static IniFile parse(const QByteArray &data);
    // The whole file: one section per first key segment, [General] for keys without one.
    QByteArray serialize() const;

    // Reads path; a missing file has no entries. Nothing, with error set, when it cannot be read.
    static std::optional<IniFile> load(const QString &path, QString *error);
    // Writes the whole file or leaves the old one as it was: a temporary file beside it, flushed and
    // synced, then renamed over it. False, with error set, when the file on disk did not change.
    bool save(const QString &path, QString *error) const;

    // The key as QSettings stores it: no leading, trailing or doubled '/'.
    static QString normalizedKey(const QString &key);

    // The text under key; nothing when there is no entry or it is not a text.
    std::optional<QString> text(const QString &key) const;
    QStringList keys() const { return m_entries.keys(); }
    void setText(const QString &key, const QString &value);
    void remove(const QString &key) { m_entries.remove(normalizedKey(key)); }

private:
    QMap<QString, QByteArray> m_entries; // normalized key -> the value as it stands in the file
};

} // namespace velcarion
