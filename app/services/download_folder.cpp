#include "services/download_folder.h"

#include <QDir>
#include <QFileInfo>

namespace velcarion {

bool DownloadFolder::createIn(const QString &documentsPath)
{
    m_path = QDir::cleanPath(documentsPath + QStringLiteral("/secure_videos"));
    return QDir().mkpath(m_path);
}

QString DownloadFolder::filePathFor(const QString &key) const
{
    return m_path + QLatin1Char('/') + key + QStringLiteral(".enc");
}

bool DownloadFolder::isSafeKey(const QString &key) const
{
    if (key.contains(QLatin1Char('/')) || key.contains(QChar(u'\0')))
        return false;
    // A link in the folder would carry the writes to wherever it points.
    return contains(filePathFor(key)) && !QFileInfo(filePathFor(key)).isSymLink();
}

bool DownloadFolder::contains(const QString &path) const
{
    if (m_path.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // Lecture files sit directly in the folder; ".." and "." segments are resolved first.
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    return info.path() == m_path && !info.fileName().isEmpty() && info.fileName() != QLatin1String("..")
           && info.fileName() != QLatin1String(".");
}

} // namespace velcarion
