/*
 * Narrows the download list to its completed items and follows the proxy's row count, so the count
 * property signals only when that count really changes.
 */
#include "listmodels/completed_downloads_model.h"

#include "listmodels/download_list_model.h"

namespace velcarion {

CompletedDownloadsModel::CompletedDownloadsModel(DownloadListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Only a change of the status role can move a row in or out.
    setFilterRole(DownloadListModel::StatusRole);
    setSourceModel(source);
    // Taken after the source is set, so the first comparison in followCount starts from the real
    // row count.
    m_count = rowCount();
    connect(this, &QAbstractItemModel::rowsInserted, this, &CompletedDownloadsModel::followCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &CompletedDownloadsModel::followCount);
    // Each of these signals can change the row count; followCount drops the ones that leave it
    // equal.
    connect(this, &QAbstractItemModel::modelReset, this, &CompletedDownloadsModel::followCount);
    connect(this, &QAbstractItemModel::layoutChanged, this, &CompletedDownloadsModel::followCount);
}

bool CompletedDownloadsModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex at = sourceModel()->index(sourceRow, 0, sourceParent);
    return at.data(DownloadListModel::StatusRole).value<DownloadStatus>() == DownloadStatus::Completed;
}

void CompletedDownloadsModel::followCount()
{
    const int now = rowCount();
    if (now == m_count)
        return;
    m_count = now;
    emit countChanged();
}

} // namespace velcarion
