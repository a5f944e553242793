#pragma once
// The download manager's table as a list model: one row per item, in table order. A change to one
// item is one dataChanged on its row with the roles that changed; items come and go as row
// insertions and removals. The manager drives it (it owns the items; this model only shows them).

#include "services/download_manager.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from DownloadManager.downloadModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // the DownloadItem
        KeyRole,
        SubjectRole,
        VideoIdRole,
        TitleRole,
        FilenameRole,
        DurationSecondsRole,
        StatusRole, // DownloadStatus
        ProgressRole,
        SpeedTextRole,
        DownloadedBytesRole,
        TotalBytesRole,
        SizeFormattedRole,
        DownloadedAtRole,
    };
    Q_ENUM(Role)

    DownloadListModel(const DownloadManager &manager, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return m_count; }

    // The roles a change touches.
    static QList<int> rolesOf(DownloadChanges changes);

    // Called by the manager. Rows it appended are shown from announceAppended() on; a removal is
    // bracketed by beginRemoveItem/endRemoveItem (false: the row was not shown yet).
    void announceAppended();
    bool beginRemoveItem(int row);
    void endRemoveItem(bool announced);
    void itemChanged(int row, DownloadChanges changes);
    void beginResetItems();
    void endResetItems();

signals:
    void countChanged();

private:
    const DownloadManager &m_manager;
    int m_count = 0; // rows shown; the manager may hold more until it announces them
};

} // namespace velcarion
