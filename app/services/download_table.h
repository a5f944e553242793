#pragma once
// The download items by lecture key, in insertion order, with each key's row and the count and size
// of the completed items, so that no reader walks the table. The totals follow the items only when
// recounted: the manager recounts when it tells its listeners of a change.

#include "models/download_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace velcarion {

class DownloadTable {
public:
    int count() const { return int(m_order.size()); }
    // The item at that row (0 <= row < count()).
    const DownloadItem &at(int row) const;
    // The row of the lecture key, or -1.
    int rowOf(const QString &key) const { return m_rows.value(key, -1); }
    // The item under the lecture key, or nullptr; valid until the table changes.
    DownloadItem *find(const QString &key);
    const DownloadItem *find(const QString &key) const;
    // A new key is appended.
    void put(const QString &key, const DownloadItem &item);
    // The rows after the key's move up by one.
    void remove(const QString &key);
    // Every item goes; the totals stay until recounted.
    void clear();

    // Every item, in table order.
    QList<DownloadItem> items() const;
    QList<DownloadItem> completed() const;

    int completedCount() const { return int(m_completedSizes.size()); }
    qint64 completedBytes() const { return m_completedBytes; }
    // Counts the key's item again, after its status or sizes changed or it went.
    void recountCompleted(const QString &key);
    // Counts every item again, after the whole table changed.
    void recountAllCompleted();

private:
    QHash<QString, DownloadItem> m_items;
    QStringList m_order;
    QHash<QString, int> m_rows; // lecture key -> position in m_order
    // The size each completed item counts with, by lecture key, and their sum.
    QHash<QString, qint64> m_completedSizes;
    qint64 m_completedBytes = 0;
};

} // namespace velcarion
