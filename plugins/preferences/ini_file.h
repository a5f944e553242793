#pragma once
// The preferences file's entries in the INI form of QSettings::IniFormat (Qt 6): files written by
// QSettings read here as QSettings reads them, and a file written here reads back the same through
// QSettings. Every entry is kept as QSettings reads it before giving it a type (one text, or a list
// of texts), under the key QSettings reads, and written back in a form that reads back exactly so:
// a rewrite keeps every entry that QSettings finds in the file, typed values and lists included,
// whatever odd form it had there. Only texts are offered to callers.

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

    // The key as QSettings looks it up: no leading, trailing or doubled '/'.
    static QString normalizedKey(const QString &key);

    // The text under key; nothing when there is no entry or it is not a text.
    std::optional<QString> text(const QString &key) const;
    // The keys a look-up can reach. A file can hold others ("a/", "/a": QSettings keeps them as
    // they are but finds nothing under them); those are only written back.
    QStringList keys() const;
    void setText(const QString &key, const QString &value);
    void remove(const QString &key) { m_entries.remove(normalizedKey(key)); }

private:
    // Key as QSettings reads it -> the value's texts before typing: one text, or a list of two or more.
    QMap<QString, QStringList> m_entries;
};

} // namespace velcarion
