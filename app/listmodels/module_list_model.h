#pragma once
// The curriculum's modules, one row each, for the module cards.

#include "models/module_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class ModuleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from CurriculumProvider.moduleModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        ModuleRole = Qt::UserRole + 1, // the ModuleItem
        ModuleKeyRole,
        TitleRole,
        VideoCountRole,   // the number of its lectures
        TotalVideosRole,  // as the platform states it
        ModuleIndexRole,  // its position in the curriculum, from 0
        NumberRole,       // its position in this list, from 1
        LastRole = NumberRole
    };
    Q_ENUM(Role)

    explicit ModuleListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_modules.size()); }

    // A different curriculum resets the model; the same one changes nothing.
    void setModules(const QList<ModuleItem> &modules);

    // The data of a module row: the module shown, its curriculum index and its place, from 1.
    static QVariant roleData(const ModuleItem &module, int moduleIndex, int number, int role);
    static QHash<int, QByteArray> moduleRoleNames();

signals:
    void countChanged();

private:
    QList<ModuleItem> m_modules;
};

} // namespace velcarion
