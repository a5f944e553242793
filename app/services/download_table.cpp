/*
 * Keeps download items in a hash by lecture key, with m_order holding insertion order and m_rows
 * mapping each key to its index in m_order, so lookups by row and by key are both direct. The
 * completed count and size are a separate cache in m_completedSizes that only the two recount
 * methods change.
 */
#include "services/download_table.h"

namespace velcarion {

namespace {
// A completed item counts with its whole size, or with its bytes when the size was never known.
qint64 countedSize(const DownloadItem &item)
{
    // With totalBytes 0 (unknown) and 5000 bytes received, the item counts 5000; with totalBytes
    // 8000 it counts 8000, whatever was received.
    return item.totalBytes >= 1 ? item.totalBytes : item.downloadedBytes;
}
} // namespace

const DownloadItem &DownloadTable::at(int row) const
{
    // There is no check: the row must be in range, and put and remove keep every key in m_order
    // backed by an item.
    return *m_items.constFind(m_order.at(row));
}

DownloadItem *DownloadTable::find(const QString &key)
{
    const auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : &it.value();
}

const DownloadItem *DownloadTable::find(const QString &key) const
{
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? nullptr : &it.value();
}

void DownloadTable::put(const QString &key, const DownloadItem &item)
{
    if (!m_items.contains(key)) {
        // The new key's row is the count before the append, so a table of 3 keys gives it row 3.
        m_rows.insert(key, int(m_order.size()));
        m_order.append(key);
    }
    // A known key keeps its row, and only its item is replaced.
    m_items.insert(key, item);
}

void DownloadTable::remove(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    m_items.remove(key);
    m_rows.remove(key);
    m_order.removeAt(row);
    // Every later key moves up one row, so its stored row is rewritten. Removing b from [a, b, c]
    // leaves c at row 1.
    for (int i = row; i < m_order.size(); ++i)
        m_rows[m_order.at(i)] = i;
}

void DownloadTable::clear()
{
    m_items.clear();
    m_order.clear();
    m_rows.clear();
}

QList<DownloadItem> DownloadTable::items() const
{
    QList<DownloadItem> list;
    list.reserve(m_order.size());
    for (const QString &key : m_order)
        list.append(m_items.value(key));
    return list;
}

QList<DownloadItem> DownloadTable::completed() const
{
    QList<DownloadItem> list;
    for (const QString &key : m_order) {
        const DownloadItem &item = *m_items.constFind(key);
        if (item.status == DownloadStatus::Completed)
            list.append(item);
    }
    return list;
}

void DownloadTable::recountCompleted(const QString &key)
{
    // take returns 0 for a key that was never counted. The sum drops only by a size it really
    // holds, whether the item went, changed size or stopped being completed.
    m_completedBytes -= m_completedSizes.take(key);
    const DownloadItem *item = find(key);
    if (item && item->status == DownloadStatus::Completed) {
        m_completedSizes.insert(key, countedSize(*item));
        m_completedBytes += countedSize(*item);
    }
}

void DownloadTable::recountAllCompleted()
{
    m_completedSizes.clear();
    m_completedBytes = 0;
    // Clearing first also drops counts for keys that are no longer in m_order, which
    // recountCompleted only drops for the key it is given.
    for (const QString &key : std::as_const(m_order))
        recountCompleted(key);
}

} // namespace velcarion
