#include "listmodels/module_search_model.h"

namespace velcarion {

ModuleSearchModel::ModuleSearchModel(LectureSearchModel *search, QObject *parent)
    : QAbstractListModel(parent), m_search(search), m_count(int(search->listedModules().size()))
{
    connect(search, &LectureSearchModel::refiltered, this, &ModuleSearchModel::follow);
}

int ModuleSearchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant ModuleSearchModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int moduleIndex = m_search->listedModules().at(index.row());
    const int number = index.row() + 1;
    const ModuleItem &module = m_search->sourceModel()->modules().at(moduleIndex);
    if (m_search->isBlank())
        return ModuleListModel::roleData(module, moduleIndex, number, role);
    switch (role) {
    case ModuleListModel::VideoCountRole:
    case ModuleListModel::TotalVideosRole:
        return m_search->moduleVideoCount(moduleIndex);
    case ModuleListModel::ModuleRole:
        return QVariant::fromValue(m_search->filteredModule(moduleIndex));
    default: // key and title are the module's own
        return ModuleListModel::roleData(module, moduleIndex, number, role);
    }
}

QHash<int, QByteArray> ModuleSearchModel::roleNames() const { return ModuleListModel::moduleRoleNames(); }

void ModuleSearchModel::follow()
{
    // The whole list is renumbered by a new text, so this is one reset (a few hundred rows at most).
    const int before = m_count;
    beginResetModel();
    m_count = int(m_search->listedModules().size());
    endResetModel();
    if (m_count != before)
        emit countChanged();
}

} // namespace velcarion
