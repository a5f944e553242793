#include "listmodels/lecture_search_model.h"

#include "listmodels/title_filter.h"

#include <algorithm>

namespace velcarion {

LectureSearchModel::LectureSearchModel(LectureListModel *source, QObject *parent)
    : QAbstractListModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelReset, this, &LectureSearchModel::refilter);
    connect(source, &QAbstractItemModel::dataChanged, this, &LectureSearchModel::followSourceData);
    refilter();
}

int LectureSearchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant LectureSearchModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int sourceRow = m_sourceRows.at(index.row());
    switch (role) {
    case ModuleNumberRole:
        return moduleNumber(m_source->moduleIndexAt(sourceRow));
    case ModuleVideoCountRole:
        return moduleVideoCount(m_source->moduleIndexAt(sourceRow));
    case FilteredModuleRole:
        return QVariant::fromValue(filteredModule(m_source->moduleIndexAt(sourceRow)));
    default:
        return m_source->data(m_source->index(sourceRow), role);
    }
}

QHash<int, QByteArray> LectureSearchModel::roleNames() const
{
    QHash<int, QByteArray> names = m_source->roleNames();
    names.insert(ModuleNumberRole, "moduleNumber");
    names.insert(ModuleVideoCountRole, "moduleVideoCount");
    names.insert(FilteredModuleRole, "filteredModule");
    return names;
}

void LectureSearchModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refilter();
    emit searchTextChanged();
}

ModuleItem LectureSearchModel::filteredModule(int moduleIndex) const
{
    const ModuleItem &module = m_source->modules().at(moduleIndex);
    if (m_blank)
        return module;
    const int count = moduleVideoCount(moduleIndex);
    const int number = moduleNumber(moduleIndex);
    QList<VideoItem> videos;
    if (number > 0) {
        videos.reserve(count);
        const int first = m_moduleFirstRow.at(number - 1);
        for (int row = first; row < first + count; ++row)
            videos.append(m_source->videoAt(m_sourceRows.at(row)));
    }
    return ModuleItem(module.key, module.title, count, std::move(videos));
}

void LectureSearchModel::refilter()
{
    const int before = count();
    beginResetModel();
    TitleFilter filter(m_searchText);
    m_blank = filter.isBlank();
    const int moduleCount = int(m_source->modules().size());
    const int sourceCount = m_source->count();
    m_sourceRows.clear();
    m_moduleCounts.fill(0, moduleCount);
    m_moduleNumbers.fill(0, moduleCount);
    m_moduleFirstRow.clear();
    m_listedModules.clear();
    m_sourceRows.reserve(m_blank ? sourceCount : 0);
    for (int row = 0; row < sourceCount; ++row) {
        if (!filter.matches(m_source->videoAt(row).title))
            continue;
        const int module = m_source->moduleIndexAt(row);
        if (m_moduleCounts[module]++ == 0) {
            m_listedModules.append(module);
            m_moduleNumbers[module] = int(m_listedModules.size());
            m_moduleFirstRow.append(int(m_sourceRows.size()));
        }
        m_sourceRows.append(row);
    }
    if (m_blank) {
        // A blank text lists every module, also one without lectures.
        m_listedModules.resize(moduleCount);
        for (int module = 0; module < moduleCount; ++module) {
            m_listedModules[module] = module;
            m_moduleNumbers[module] = module + 1;
        }
    }
    endResetModel();
    if (count() != before)
        emit countChanged();
    emit refiltered();
}

void LectureSearchModel::followSourceData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                          const QList<int> &roles)
{
    // Usually one row: a lecture whose download changed. Listed rows are ascending, so each is found
    // by a binary search.
    for (int sourceRow = topLeft.row(); sourceRow <= bottomRight.row(); ++sourceRow) {
        const auto it = std::lower_bound(m_sourceRows.cbegin(), m_sourceRows.cend(), sourceRow);
        if (it == m_sourceRows.cend() || *it != sourceRow)
            continue;
        const QModelIndex at = index(int(it - m_sourceRows.cbegin()));
        emit dataChanged(at, at, roles);
    }
}

} // namespace velcarion
