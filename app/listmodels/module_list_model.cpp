/*
 * Serves one row per curriculum module from a stored list. The static roleData and moduleRoleNames
 * hold all role mapping, so the search-filtered module list can expose the same roles. setModules
 * replaces the whole list as one reset.
 */
#include "listmodels/module_list_model.h"

namespace velcarion {

ModuleListModel::ModuleListModel(QObject *parent) : QAbstractListModel(parent) {}

int ModuleListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ModuleListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The plain list holds every module in curriculum order, so the row is the curriculum index
    // and the row plus one is the number; for example, row 0 is module 0 with number 1.
    return roleData(m_modules.at(index.row()), index.row(), index.row() + 1, role);
}

QVariant ModuleListModel::roleData(const ModuleItem &module, int moduleIndex, int number, int role)
{
    switch (role) {
    case ModuleRole:
        return QVariant::fromValue(module);
    case ModuleKeyRole:
        return module.key;
    case Qt::DisplayRole:
    case TitleRole:
        return module.title;
    case VideoCountRole:
        // VideoCountRole counts the lectures the item actually holds, while TotalVideosRole
        // returns the stored totalVideos unchanged.
        return int(module.videos.size());
    case TotalVideosRole:
        return module.totalVideos;
    case ModuleIndexRole:
        return moduleIndex;
    case NumberRole:
        return number;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModuleListModel::moduleRoleNames()
{
    return {
        {ModuleRole, "module"},           {ModuleKeyRole, "moduleKey"},     {TitleRole, "title"},
        {VideoCountRole, "videoCount"},   {TotalVideosRole, "totalVideos"}, {ModuleIndexRole, "moduleIndex"},
        {NumberRole, "number"},
    };
}

QHash<int, QByteArray> ModuleListModel::roleNames() const { return moduleRoleNames(); }

void ModuleListModel::setModules(const QList<ModuleItem> &modules)
{
    // An equal list returns before any reset, so views keep their delegates and no signal is sent.
    if (modules == m_modules)
        return;
    const int before = count();
    beginResetModel();
    m_modules = modules;
    endResetModel();
    // A new list of the same length resets the rows but leaves count unsignalled.
    if (count() != before)
        emit countChanged();
}

} // namespace velcarion
