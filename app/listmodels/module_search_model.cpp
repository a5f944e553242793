/*
 * Lists the modules the lecture search currently lists. It stores only their curriculum indexes
 * and reads each module from the search's source model on demand. While the search is blank, rows
 * carry the module's own data; otherwise lecture counts and the ModuleItem come from the search's
 * filtered view. On each refiltered signal, a curriculum change resets the model, and any other
 * change is applied as runs of row removals and insertions.
 */
#include "listmodels/module_search_model.h"

#include "listmodels/row_change.h"

namespace velcarion {

ModuleSearchModel::ModuleSearchModel(LectureSearchModel *search, QObject *parent)
    : QAbstractListModel(parent), m_search(search), m_rows(search->listedModules()), m_count(int(m_rows.size()))
{
    connect(search, &LectureSearchModel::refiltered, this, &ModuleSearchModel::follow);
}

int ModuleSearchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant ModuleSearchModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int moduleIndex = m_rows.at(index.row());
    // The number counts places in this list, not in the curriculum: if the search lists modules 2
    // and 5, module 5 is row 1 with number 2, while ModuleIndexRole stays 5.
    const int number = index.row() + 1;
    const ModuleItem &module = m_search->sourceModel()->modules().at(moduleIndex);
    if (m_search->isBlank())
        return ModuleListModel::roleData(module, moduleIndex, number, role);
    switch (role) {
    case ModuleListModel::VideoCountRole:
    // During a search, both counts give the number of matching lectures, so a card's count agrees
    // with its filtered module.
    case ModuleListModel::TotalVideosRole:
        return m_search->moduleVideoCount(moduleIndex);
    case ModuleListModel::ModuleRole:
        return QVariant::fromValue(m_search->filteredModule(moduleIndex));
    default: // key and title are the module's own
        return ModuleListModel::roleData(module, moduleIndex, number, role);
    }
}

QHash<int, QByteArray> ModuleSearchModel::roleNames() const { return ModuleListModel::moduleRoleNames(); }

void ModuleSearchModel::follow(bool curriculumChanged)
{
    const int before = m_count;
    if (curriculumChanged) {
        beginResetModel();
        m_rows = m_search->listedModules();
        m_count = int(m_rows.size());
        endResetModel();
    } else {
        // The walk changes m_rows between each begin and end call, while m_count moves only in the
        // end callbacks. This way rowCount reports the old size until each change is finished.
        applyRowChange(m_rows, m_search->listedModules(),
                       {[this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); },
                        [this] {
                            m_count = int(m_rows.size());
                            endRemoveRows();
                        },
                        [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); },
                        [this] {
                            m_count = int(m_rows.size());
                            endInsertRows();
                        }});
        // Cards that stay are renumbered and recounted.
        if (m_count > 0)
            emit dataChanged(index(0), index(m_count - 1),
                             {ModuleListModel::NumberRole, ModuleListModel::VideoCountRole,
                              ModuleListModel::TotalVideosRole, ModuleListModel::ModuleRole});
    }
    // A pure reshuffle that keeps the same number of cards sends the dataChanged above but no
    // countChanged.
    if (m_count != before)
        emit countChanged();
}

} // namespace velcarion
