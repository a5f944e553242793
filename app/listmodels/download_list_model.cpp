/*
 * Presents the download manager's items as a flat list model whose shown row count, m_count, can
 * lag the manager's own count until the manager announces new items. The constructor turns manager
 * signals into model signals: appends and whole-table changes extend the shown rows, a change to
 * one item becomes a dataChanged carrying only the affected roles, removals are bracketed between
 * the about-to and done signals, and a clear becomes a model reset. rowCount, showAppended and
 * followItem all measure against m_count rather than the manager's size, while data reads each row
 * straight from the manager.
 */
#include "listmodels/download_list_model.h"

namespace velcarion {

DownloadListModel::DownloadListModel(const DownloadManager &manager, QObject *parent)
    : QAbstractListModel(parent), m_manager(manager), m_count(manager.itemCount())
{
    connect(&manager, &DownloadManager::itemsAppended, this, &DownloadListModel::showAppended);
    // A whole-table change goes through the same path as an append. It only adds rows beyond
    // m_count and does not re-signal the rows already shown.
    connect(&manager, &DownloadManager::allItemsChanged, this, &DownloadListModel::showAppended);
    connect(&manager, &DownloadManager::itemChanged, this, &DownloadListModel::followItem);
    connect(&manager, &DownloadManager::itemAboutToBeRemoved, this, [this](int row) {
        // The removal is split over two manager signals, so beginRemoveRows here must be followed
        // by the itemRemoved handler below. m_count is only lowered there, between the two calls.
        beginRemoveRows(QModelIndex(), row, row);
    });
    connect(&manager, &DownloadManager::itemRemoved, this, [this] {
        --m_count;
        endRemoveRows();
        emit countChanged();
    });
    connect(&manager, &DownloadManager::itemsAboutToBeCleared, this, &DownloadListModel::beginResetModel);
    connect(&manager, &DownloadManager::itemsCleared, this, [this] {
        const int before = m_count;
        // The count is read again rather than set to 0, so any items the manager still holds after
        // the clear are shown once the reset ends.
        m_count = m_manager.itemCount();
        endResetModel();
        if (m_count != before)
            emit countChanged();
    });
}

int DownloadListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DownloadItem &item = m_manager.itemAt(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case KeyRole:
        return item.key();
    case SubjectRole:
        return item.subject;
    case VideoIdRole:
        return item.videoId;
    // The display role falls through to the title, so plain views show the title.
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case FilenameRole:
        return item.filename;
    case DurationSecondsRole:
        return item.durationSeconds;
    case StatusRole:
        return QVariant::fromValue(item.status);
    case ProgressRole:
        return item.progress;
    case SpeedTextRole:
        return item.speedText;
    case DownloadedBytesRole:
        return item.downloadedBytes;
    case TotalBytesRole:
        return item.totalBytes;
    case SizeFormattedRole:
        return item.sizeFormatted();
    case DownloadedAtRole:
        // An unset optional date reads as an invalid QVariant rather than a default date.
        return item.downloadedAt ? QVariant(*item.downloadedAt) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    return {
        {ItemRole, "item"},
        {KeyRole, "key"},
        {SubjectRole, "subject"},
        {VideoIdRole, "videoId"},
        {TitleRole, "title"},
        {FilenameRole, "filename"},
        {DurationSecondsRole, "durationSeconds"},
        {StatusRole, "status"},
        {ProgressRole, "progress"},
        {SpeedTextRole, "speedText"},
        {DownloadedBytesRole, "downloadedBytes"},
        {TotalBytesRole, "totalBytes"},
        {SizeFormattedRole, "sizeFormatted"},
        {DownloadedAtRole, "downloadedAt"},
    };
}

QList<int> DownloadListModel::rolesOf(DownloadChanges changes)
{
    // The item role carries the whole record, so it changes with any field.
    QList<int> roles{ItemRole};
    // A status change can also set or clear the completion date, so both roles are reported. For
    // example, Progress|Speed yields ItemRole, ProgressRole, DownloadedBytesRole, TotalBytesRole,
    // SizeFormattedRole and SpeedTextRole.
    if (changes & DownloadChange::Status)
        roles << StatusRole << DownloadedAtRole;
    if (changes & DownloadChange::Progress)
        roles << ProgressRole << DownloadedBytesRole << TotalBytesRole << SizeFormattedRole;
    if (changes & DownloadChange::Speed)
        roles << SpeedTextRole;
    return roles;
}

void DownloadListModel::showAppended()
{
    const int total = m_manager.itemCount();
    // Only growth is handled. For example, with m_count 3 and 5 items in the manager, rows 3 to 4
    // are inserted, while an equal or smaller total changes nothing.
    if (total <= m_count)
        return;
    beginInsertRows(QModelIndex(), m_count, total - 1);
    m_count = total;
    endInsertRows();
    emit countChanged();
}

void DownloadListModel::followItem(const QString &key, DownloadChanges changes)
{
    // A new row was inserted whole by showAppended.
    const int row = m_manager.rowOf(key);
    // Rows at or past m_count have not been inserted yet, so a dataChanged on them would name rows
    // the view does not have.
    if (row < 0 || row >= m_count || (changes & DownloadChange::Added))
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, rolesOf(changes));
}

} // namespace velcarion
