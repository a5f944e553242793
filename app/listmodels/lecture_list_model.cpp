/*
 * Flattens a list of modules, each holding videos, into one row per video. It stores each row's
 * (module, video) position in m_rows and keeps an index from lecture key to rows. Curriculum roles
 * read from the stored modules. Download roles ask the manager on every read, so no download state
 * is cached here. setModules rebuilds both indexes inside a model reset, and the manager's
 * itemChanged signal becomes per-row dataChanged through the key index.
 */
#include "listmodels/lecture_list_model.h"

namespace velcarion {

LectureListModel::LectureListModel(DownloadManager *downloads, QObject *parent)
    : QAbstractListModel(parent), m_downloads(downloads)
{
    // The manager is only connected here. Without a manager at construction, the download roles
    // keep reading as "no item".
    if (downloads)
        connect(downloads, &DownloadManager::itemChanged, this, &LectureListModel::followDownload);
}

int LectureListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

const VideoItem &LectureListModel::videoAt(int row) const
{
    // The row must be in range. m_rows maps it to the module and the video within that module.
    const Position at = m_rows.at(row);
    return m_modules.at(at.module).videos.at(at.video);
}

QVariant LectureListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Position at = m_rows.at(index.row());
    const ModuleItem &module = m_modules.at(at.module);
    const VideoItem &video = module.videos.at(at.video);
    // The lookup is deferred so that only the download roles pay for a findItem call.
    // std::as_const selects the manager's const overload.
    const auto download = [&]() -> const DownloadItem * {
        return m_downloads ? std::as_const(*m_downloads).findItem(video.lectureKey()) : nullptr;
    };
    switch (role) {
    case VideoRole:
        return QVariant::fromValue(video);
    case ModuleRole:
        return QVariant::fromValue(module);
    case ModuleKeyRole:
        return module.key;
    case ModuleTitleRole:
        return module.title;
    case ModuleIndexRole:
        return at.module;
    case VideoIdRole:
        return video.id;
    case Qt::DisplayRole:
    case TitleRole:
        return video.title;
    case DurationSecondsRole:
        return video.durationSeconds;
    case FormattedDurationRole:
        return video.formattedDuration();
    case LectureKeyRole:
        return video.lectureKey();
    case DownloadStatusRole: {
        const DownloadItem *item = download();
        return QVariant::fromValue(item ? item->status : DownloadStatus::Idle);
    }
    case DownloadProgressRole: {
        const DownloadItem *item = download();
        return item ? item->progress : 0.0;
    }
    case DownloadSpeedTextRole: {
        const DownloadItem *item = download();
        return item ? item->speedText : QString();
    }
    case IsDownloadedRole: {
        const DownloadItem *item = download();
        // A lecture without an item reads as not downloaded.
        return item && item->status == DownloadStatus::Completed;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> LectureListModel::roleNames() const
{
    return {
        {VideoRole, "video"},
        {ModuleRole, "module"},
        {ModuleKeyRole, "moduleKey"},
        {ModuleTitleRole, "moduleTitle"},
        {ModuleIndexRole, "moduleIndex"},
        {VideoIdRole, "videoId"},
        {TitleRole, "title"},
        {DurationSecondsRole, "durationSeconds"},
        {FormattedDurationRole, "formattedDuration"},
        {LectureKeyRole, "lectureKey"},
        {DownloadStatusRole, "downloadStatus"},
        {DownloadProgressRole, "downloadProgress"},
        {DownloadSpeedTextRole, "downloadSpeedText"},
        {IsDownloadedRole, "isDownloaded"},
    };
}

void LectureListModel::setModules(const QList<ModuleItem> &modules)
{
    // An equal module list returns before beginResetModel, so reloading the same curriculum sends
    // no reset.
    if (modules == m_modules)
        return;
    const int before = count();
    beginResetModel();
    m_modules = modules;
    m_rows.clear();
    m_rowsByKey.clear();
    for (int m = 0; m < m_modules.size(); ++m) {
        const QList<VideoItem> &videos = m_modules.at(m).videos;
        for (int v = 0; v < videos.size(); ++v) {
            // Each video's row is its index in m_rows at append time. For example, module 0 with
            // two videos and module 1 with one give positions (0,0), (0,1), (1,0) and rows 0, 1,
            // 2. A key shared by two videos collects both rows.
            m_rowsByKey[videos.at(v).lectureKey()].append(int(m_rows.size()));
            m_rows.append(Position{m, v});
        }
    }
    endResetModel();
    if (count() != before)
        emit countChanged();
}

QList<int> LectureListModel::downloadRolesOf(DownloadChanges changes)
{
    QList<int> roles;
    // An added or removed item changes every download role at once, because the roles switch
    // between the item's values and the "no item" defaults. For example, Progress alone yields
    // only DownloadProgressRole. When no flag matches, the list is empty, which Qt views take as
    // every role changed.
    if (changes & (DownloadChange::Status | DownloadChange::Added | DownloadChange::Removed))
        roles << DownloadStatusRole << IsDownloadedRole;
    if (changes & (DownloadChange::Progress | DownloadChange::Added | DownloadChange::Removed))
        roles << DownloadProgressRole;
    if (changes & (DownloadChange::Speed | DownloadChange::Added | DownloadChange::Removed))
        roles << DownloadSpeedTextRole;
    return roles;
}

void LectureListModel::followDownload(const QString &key, DownloadChanges changes)
{
    const auto rows = m_rowsByKey.constFind(key);
    // A key that belongs to no lecture of this curriculum is ignored.
    if (rows == m_rowsByKey.constEnd())
        return;
    const QList<int> roles = downloadRolesOf(changes);
    // One dataChanged per row, because the rows that share a key need not be adjacent.
    for (const int row : *rows) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, roles);
    }
}

} // namespace velcarion
