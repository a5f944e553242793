/*
 * Filters the lecture list by title into m_sourceRows, the ascending source rows that match. It
 * also keeps per-module tallies: the number of listed lectures, the 1-based place among listed
 * modules, and the first filtered row. The extra roles and filteredModule read those tallies.
 * refilter recomputes everything. A source reset, or a difference of too many runs, replaces the
 * rows in a model reset, and a text change otherwise becomes runs of removals and insertions.
 * Source dataChanged is mapped to filtered rows one by one, and every other role is forwarded to
 * the source row.
 */
#include "listmodels/lecture_search_model.h"

#include "listmodels/row_change.h"
#include "listmodels/title_filter.h"

#include <algorithm>

namespace velcarion {

LectureSearchModel::LectureSearchModel(LectureListModel *source, QObject *parent)
    : QAbstractListModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelReset, this, [this] { refilter(true); });
    connect(source, &QAbstractItemModel::dataChanged, this, &LectureSearchModel::followSourceData);
    // The constructor fills the rows once, since no reset from the source is pending yet.
    refilter(true);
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
        // Roles other than the three added here are answered by the underlying lecture row.
        return m_source->data(m_source->index(sourceRow), role);
    }
}

QHash<int, QByteArray> LectureSearchModel::roleNames() const
{
    QHash<int, QByteArray> names = m_source->roleNames();
    // The added roles are numbered after the source's LastRole, so they extend the source names
    // without replacing any.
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
    refilter(false);
    // The signal comes after refilter, so listeners already see rows that match the new text.
    emit searchTextChanged();
}

ModuleItem LectureSearchModel::filteredModule(int moduleIndex) const
{
    const ModuleItem &module = m_source->modules().at(moduleIndex);
    // While blank, every lecture is listed, so the curriculum's module is returned unchanged.
    if (m_blank)
        return module;
    const int count = moduleVideoCount(moduleIndex);
    const int number = moduleNumber(moduleIndex);
    QList<VideoItem> videos;
    if (number > 0) {
        videos.reserve(count);
        // A module's listed rows are contiguous, because the source is flattened in module order.
        // For example, the module listed second with 3 matches starting at filtered row 5 collects
        // rows 5, 6 and 7. A dropped module (number 0) gets no videos and a count of 0.
        const int first = m_moduleFirstRow.at(number - 1);
        for (int row = first; row < first + count; ++row)
            videos.append(m_source->videoAt(m_sourceRows.at(row)));
    }
    return ModuleItem(module.key, module.title, count, std::move(videos));
}

void LectureSearchModel::refilter(bool curriculumChanged)
{
    TitleFilter filter(m_searchText);
    const int moduleCount = int(m_source->modules().size());
    const int sourceCount = m_source->count();
    QList<int> rows;
    QList<int> counts(moduleCount, 0);
    QList<int> numbers(moduleCount, 0);
    QList<int> firstRows;
    QList<int> listed;
    // Space is reserved only when blank, since only then is every source row known to match.
    rows.reserve(filter.isBlank() ? sourceCount : 0);
    for (int row = 0; row < sourceCount; ++row) {
        if (!filter.matches(m_source->videoAt(row).title))
            continue;
        const int module = m_source->moduleIndexAt(row);
        // The first match in a module gives it its place. For example, matches in modules 2 and 5
        // give listed {2, 5}, numbers[2] = 1, numbers[5] = 2, and firstRows holds where each
        // module's first match lands in rows.
        if (counts[module]++ == 0) {
            listed.append(module);
            numbers[module] = int(listed.size());
            firstRows.append(int(rows.size()));
        }
        rows.append(row);
    }
    if (filter.isBlank()) {
        // A blank text lists every module, also one without lectures.
        listed.resize(moduleCount);
        for (int module = 0; module < moduleCount; ++module) {
            listed[module] = module;
            numbers[module] = module + 1;
        }
    }

    const int before = count();
    // The tallies are taken from inside both branches. In the reset branch this falls between
    // beginResetModel and endResetModel, so views reading during the reset see the new tallies.
    const auto takeResult = [&] {
        m_blank = filter.isBlank();
        m_moduleCounts = std::move(counts);
        m_moduleNumbers = std::move(numbers);
        m_moduleFirstRow = std::move(firstRows);
        m_listedModules = std::move(listed);
    };
    // A small change keeps the rows that stay (and their delegates); a large one is one reset, which
    // costs a view less than thousands of scattered row signals.
    if (curriculumChanged || rowChangeRuns(m_sourceRows, rows) > maxRowChangeRuns) {
        beginResetModel();
        takeResult();
        m_sourceRows = std::move(rows);
        endResetModel();
    } else {
        takeResult();
        // The callbacks bracket each run of removed or inserted rows with the matching begin and
        // end calls.
        applyRowChange(m_sourceRows, rows,
                       {[this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); },
                        [this] { endRemoveRows(); },
                        [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); },
                        [this] { endInsertRows(); }});
        // The rows that stay may belong to a renumbered card.
        if (count() > 0)
            emit dataChanged(index(0), index(count() - 1), {ModuleNumberRole, ModuleVideoCountRole, FilteredModuleRole});
    }
    if (count() != before)
        emit countChanged();
    // refiltered fires on every refilter, even one that changed no rows, and carries whether the
    // curriculum was replaced.
    emit refiltered(curriculumChanged);
}

void LectureSearchModel::followSourceData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                          const QList<int> &roles)
{
    // Usually one row: a lecture whose download changed. Listed rows are ascending, so each is found
    // by a binary search.
    for (int sourceRow = topLeft.row(); sourceRow <= bottomRight.row(); ++sourceRow) {
        // A source row that is not listed has no row here and is skipped. The roles pass through
        // unchanged.
        const auto it = std::lower_bound(m_sourceRows.cbegin(), m_sourceRows.cend(), sourceRow);
        if (it == m_sourceRows.cend() || *it != sourceRow)
            continue;
        const QModelIndex at = index(int(it - m_sourceRows.cbegin()));
        emit dataChanged(at, at, roles);
    }
}

} // namespace velcarion
