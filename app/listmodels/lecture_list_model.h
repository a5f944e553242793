#pragma once
// Every lecture of the curriculum as one flat list, in curriculum order, with its module as roles
// (views group the rows by module), and the lecture's download as roles that follow the download
// manager: a change to one lecture's download is one dataChanged on that lecture's row.

#include "models/module_item.h"
#include "services/download_manager.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LectureListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from CurriculumProvider.lectureModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        VideoRole = Qt::UserRole + 1, // the VideoItem
        ModuleRole,                   // the ModuleItem it belongs to
        ModuleKeyRole,
        ModuleTitleRole,
        ModuleIndexRole, // the module's position in the curriculum, from 0
        VideoIdRole,
        TitleRole,
        DurationSecondsRole,
        FormattedDurationRole,
        LectureKeyRole,
        DownloadStatusRole, // DownloadStatus; idle when the lecture has no item
        DownloadProgressRole,
        DownloadSpeedTextRole,
        IsDownloadedRole,
        LastRole = IsDownloadedRole
    };
    Q_ENUM(Role)

    // Without a manager the download roles read as "no item".
    explicit LectureListModel(DownloadManager *downloads, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // A different curriculum resets the model (one event per load); the same one changes nothing.
    void setModules(const QList<ModuleItem> &modules);
    const QList<ModuleItem> &modules() const { return m_modules; }

    const VideoItem &videoAt(int row) const;
    int moduleIndexAt(int row) const { return m_rows.at(row).module; }

    static QList<int> downloadRolesOf(DownloadChanges changes);

signals:
    void countChanged();

private:
    struct Position {
        int module;
        int video;
    };
    void followDownload(const QString &key, DownloadChanges changes);

    QPointer<DownloadManager> m_downloads;
    QList<ModuleItem> m_modules;
    QList<Position> m_rows;
    // Rows by lecture key; two lectures can share a key.
    QHash<QString, QList<int>> m_rowsByKey;
};

} // namespace velcarion
