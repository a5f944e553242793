#pragma once
// The download manager's table as a list model: one row per item, in table order. A change to one
// item is one dataChanged on its row with the roles that changed; items come and go as row
// insertions and removals. It follows the manager's signals (the manager owns the items and knows no
// model).

#include "services/download_manager.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made over the download manager by the screen state that shows it")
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

    explicit DownloadListModel(const DownloadManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return m_count; }

    // The roles a change touches.
    static QList<int> rolesOf(DownloadChanges changes);

signals:
    void countChanged();

private:
    void showAppended();
    void followItem(const QString &key, DownloadChanges changes);

    const DownloadManager &m_manager;
    int m_count = 0; // rows shown; the manager may hold more until it announces them
};

} // namespace velcarion
