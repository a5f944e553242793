#pragma once
// The completed downloads: the download list filtered to the items whose status is completed, in
// table order. An item that completes joins it, a deleted one leaves it, as single rows.

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DownloadListModel;

class CompletedDownloadsModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made over a DownloadListModel by the screen state that shows it")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    explicit CompletedDownloadsModel(DownloadListModel *source, QObject *parent = nullptr);

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void followCount();
    int m_count = 0;
};

} // namespace velcarion
