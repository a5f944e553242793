#pragma once
// The secure_videos folder under the documents folder. Lecture files are only ever created, written
// or deleted there, each directly in it and named <lecture key>.enc; these are the tests that keep
// them there.

#include <QString>

namespace velcarion {

class DownloadFolder {
public:
    // Takes secure_videos under that documents folder and creates it with its parents; false when
    // it cannot be created.
    bool createIn(const QString &documentsPath);
    // Back to no folder, as before createIn.
    void forget() { m_path.clear(); }
    // Empty until createIn.
    QString path() const { return m_path; }

    QString filePathFor(const QString &key) const;
    // False for a key whose file would not lie directly in the folder, or whose file is a link.
    bool isSafeKey(const QString &key) const;
    // Whether the path names a file directly in the folder.
    bool contains(const QString &path) const;

private:
    QString m_path;
};

} // namespace velcarion
