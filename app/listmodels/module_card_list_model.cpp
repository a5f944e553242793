/*
 * Builds a card list over the search model: one card row per listed module, followed by that
 * module's listed lecture rows while the card is expanded. Each row is a (module, lecture) pair,
 * where lecture -1 marks a card. computeRows derives the rows and per-module Card data from the
 * search model and m_toggled. applyRows compares the result with the current rows and emits only
 * the removals, insertions and card changes. rebuildLookups refreshes the lecture-to-row and
 * module-to-row maps that data forwarding uses. Lecture roles appear shifted by lectureRoleBase.
 * m_resetting brackets the lecture list's own reset so that refiltered is ignored during it.
 */
#include "listmodels/module_card_list_model.h"

#include <algorithm>

namespace velcarion {

namespace {
// A lecture role r is exposed as r + lectureRoleBase, which puts it past every card role.
constexpr int lectureRoleBase = ModuleCardListModel::CardLastRole + 1;
} // namespace

ModuleCardListModel::ModuleCardListModel(QObject *parent) : QAbstractListModel(parent) {}

ModuleCardListModel::~ModuleCardListModel() = default;

void ModuleCardListModel::setSearch(LectureSearchModel *search)
{
    // The reset begins before the old connections are dropped, and finishReset ends it, so the
    // begin and end calls are always paired.
    beginResetModel();
    if (m_search)
        m_search->disconnect(this);
    if (m_lectures)
        m_lectures->disconnect(this);
    m_search = search;
    m_lectures = search ? search->sourceModel() : nullptr;
    if (m_lectures) {
        // A new curriculum: the rows start over.
        connect(m_lectures, &QAbstractItemModel::modelAboutToBeReset, this, &ModuleCardListModel::beginCurriculumChange);
        connect(m_lectures, &QAbstractItemModel::modelReset, this, &ModuleCardListModel::endCurriculumChange);
        connect(m_lectures, &QAbstractItemModel::dataChanged, this, &ModuleCardListModel::forwardLectureChange);
    }
    if (m_search)
        connect(m_search, &LectureSearchModel::refiltered, this, &ModuleCardListModel::sync);
    finishReset();
}

// Every card starts over: the first expanded, the others collapsed.
void ModuleCardListModel::finishReset()
{
    // Clearing the toggles puts every card back to its default: only the module numbered 1 starts
    // expanded.
    m_toggled.clear();
    QVector<Card> cards;
    m_rows = computeRows(cards);
    m_cards = cards;
    rebuildLookups();
    endResetModel();
    emit countChanged();
}

void ModuleCardListModel::beginCurriculumChange()
{
    // A second about-to-be-reset signal without an end in between does not begin a second reset.
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void ModuleCardListModel::endCurriculumChange()
{
    // If no about-to signal was seen, the reset is begun here, so finishReset's endResetModel
    // still has a matching begin.
    if (!m_resetting)
        beginResetModel();
    m_resetting = false;
    finishReset();
}

void ModuleCardListModel::sync()
{
    // Within a new curriculum's reset the rows are computed at its end.
    if (m_resetting)
        return;
    QVector<Card> cards;
    const QList<Row> rows = computeRows(cards);
    applyRows(rows, cards);
}

int ModuleCardListModel::moduleCount() const { return m_lectures ? int(m_lectures->modules().size()) : 0; }

QList<ModuleCardListModel::Row> ModuleCardListModel::computeRows(QVector<Card> &cards) const
{
    const int modules = moduleCount();
    cards = QVector<Card>(modules, Card{});
    QList<Row> rows;
    if (!m_search || !m_lectures)
        return rows;
    // The listed lectures of each module, in order.
    QVector<QList<int>> listed(modules);
    const int lectureCount = m_lectures->count();
    for (int r = 0; r < m_search->count(); ++r) {
        const int lecture = m_search->sourceRowOf(r);
        // Source rows past the lecture count are skipped.
        if (lecture < lectureCount)
            listed[m_lectures->moduleIndexAt(lecture)].append(lecture);
    }
    rows.reserve(m_search->count() + modules);
    for (int module : m_search->listedModules()) {
        if (module >= modules)
            continue;
        Card &card = cards[module];
        card.number = m_search->moduleNumber(module);
        card.count = int(listed[module].size());
        // A module keeps its toggled state across refilters. Otherwise it is expanded only if it
        // is listed first.
        card.expanded = m_toggled.value(module, card.number == 1);
        // Example: listed modules {2, 5}, with module 2 numbered 1 and holding lectures 7 and 8,
        // give rows (2,-1), (2,7), (2,8), (5,-1).
        rows.append(Row{module, -1});
        if (card.expanded) {
            for (int lecture : std::as_const(listed[module]))
                rows.append(Row{module, lecture});
        }
    }
    return rows;
}

// Both lists are in curriculum order (ascending keys): the rows that went are removed, the rows that
// came are inserted, the rows that stayed keep their delegates. Cards whose number, count or state
// changed report it.
void ModuleCardListModel::applyRows(const QList<Row> &rows, const QVector<Card> &cards)
{
    const int oldCount = int(m_rows.size());

    // Removals, as runs of old rows missing from the new list, from the last run back.
    QList<QPair<int, int>> removals; // first, last (inclusive) in the old list
    {
        int j = 0;
        for (int i = 0; i < m_rows.size(); ++i) {
            // Both lists rise by key, so one forward pass over each finds the old rows missing
            // from the new list. Consecutive missing rows are merged into runs.
            const qint64 key = m_rows[i].key();
            while (j < rows.size() && rows[j].key() < key)
                ++j;
            const bool kept = j < rows.size() && rows[j].key() == key;
            if (!kept) {
                if (!removals.isEmpty() && removals.last().second == i - 1)
                    removals.last().second = i;
                else
                    removals.append({i, i});
            }
        }
    }
    // Runs are removed from the last back to the first, so the indices of earlier runs stay valid.
    // For example, runs (1,2) and (5,5) remove row 5 before rows 1 to 2.
    for (auto it = removals.crbegin(); it != removals.crend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        m_rows.remove(it->first, it->second - it->first + 1);
        endRemoveRows();
    }

    // Insertions, as runs of new rows missing from what is left.
    int i = 0;
    int at = 0;
    while (i < rows.size()) {
        // After the removals, m_rows is a subsequence of the new list in the same order. Each
        // unmatched stretch of new rows is inserted at the current position as one run.
        if (at < m_rows.size() && m_rows[at].key() == rows[i].key()) {
            ++i;
            ++at;
            continue;
        }
        int end = i;
        while (end < rows.size() && !(at < m_rows.size() && m_rows[at].key() == rows[end].key()))
            ++end;
        beginInsertRows({}, at, at + (end - i) - 1);
        m_rows.insert(at, end - i, Row{});
        for (int k = i; k < end; ++k)
            m_rows[at + (k - i)] = rows[k];
        endInsertRows();
        at += end - i;
        i = end;
    }

    const QVector<Card> previous = m_cards;
    m_cards = cards;
    rebuildLookups();
    for (int module = 0; module < m_cards.size(); ++module) {
        const Card &now = m_cards[module];
        // Only cards listed both before and now are compared. A card that appears or disappears is
        // already covered by an insertion or removal.
        if (now.number == 0 || module >= previous.size() || previous[module].number == 0)
            continue;
        const Card &before = previous[module];
        if (before.number != now.number || before.count != now.count || before.expanded != now.expanded) {
            // The card's row comes from the lookups rebuilt just above, so it is the row after the
            // insertions.
            const QModelIndex index = createIndex(m_rowOfModule[module], 0);
            emit dataChanged(index, index, {CardNumberRole, LectureCountRole, ExpandedRole});
        }
    }
    // The count is also announced after any removal, even when insertions bring the size back to
    // the old value.
    if (oldCount != m_rows.size() || !removals.isEmpty())
        emit countChanged();
}

void ModuleCardListModel::rebuildLookups()
{
    // Lectures hidden by a collapsed card or by the filter keep -1, and forwardLectureChange skips
    // them.
    m_rowOfLecture = QVector<int>(m_lectures ? m_lectures->count() : 0, -1);
    m_rowOfModule = QVector<int>(moduleCount(), -1);
    m_cardCount = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &r = m_rows[row];
        if (r.lecture < 0) {
            m_rowOfModule[r.module] = row;
            ++m_cardCount;
        } else {
            m_rowOfLecture[r.lecture] = row;
        }
    }
}

void ModuleCardListModel::forwardLectureChange(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                               const QList<int> &roles)
{
    if (m_resetting || !topLeft.isValid())
        return;
    QList<int> mapped;
    for (int role : roles)
        mapped.append(role + lectureRoleBase);
    int runStart = -1, runEnd = -1;
    auto flush = [&] {
        if (runStart >= 0)
            emit dataChanged(createIndex(runStart, 0), createIndex(runEnd, 0), mapped);
        runStart = runEnd = -1;
    };
    // Adjacent visible rows are merged into one dataChanged. For example, lectures 3 to 5 at rows
    // 10, 11 and -1 emit a single change for rows 10 to 11.
    for (int lecture = topLeft.row(); lecture <= bottomRight.row() && lecture < m_rowOfLecture.size(); ++lecture) {
        const int row = m_rowOfLecture[lecture];
        if (row < 0) {
            flush();
        } else if (runStart >= 0 && row == runEnd + 1) {
            runEnd = row;
        } else {
            flush();
            runStart = runEnd = row;
        }
    }
    flush();
}

int ModuleCardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModuleCardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    const bool card = row.lecture < 0;
    if (role == IsCardRole)
        return card;
    if (role >= lectureRoleBase) {
        if (card || !m_lectures)
            return {};
        // The role is shifted back before it is read from the lecture row. A card row answers no
        // lecture role.
        return m_lectures->index(row.lecture, 0).data(role - lectureRoleBase);
    }
    // Card roles are answered from the row's module, so lecture rows report their card's values as
    // well.
    const Card &info = m_cards[row.module];
    switch (role) {
    case CardNumberRole:
        return info.number;
    case CardTitleRole:
        return m_lectures ? m_lectures->modules().at(row.module).title : QString();
    case LectureCountRole:
        return info.count;
    case ExpandedRole:
        return info.expanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModuleCardListModel::roleNames() const
{
    QHash<int, QByteArray> names{{IsCardRole, "isCard"},
                                 {CardNumberRole, "cardNumber"},
                                 {CardTitleRole, "cardTitle"},
                                 {LectureCountRole, "lectureCount"},
                                 {ExpandedRole, "expanded"}};
    if (m_lectures) {
        const QHash<int, QByteArray> lectureNames = m_lectures->roleNames();
        for (auto it = lectureNames.cbegin(); it != lectureNames.cend(); ++it) {
            // Only roles from Qt::UserRole up are shifted, so Qt's built-in roles are not listed
            // twice.
            if (it.key() >= Qt::UserRole)
                names.insert(it.key() + lectureRoleBase, it.value());
        }
    }
    return names;
}

bool ModuleCardListModel::isCard(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].lecture < 0;
}

bool ModuleCardListModel::isExpanded(int row) const
{
    const int card = cardRowOf(row);
    // Through cardRowOf this also answers for a lecture row, with the state of its card.
    return card >= 0 && m_cards[m_rows[card].module].expanded;
}

void ModuleCardListModel::setExpanded(int row, bool expanded)
{
    if (!isCard(row) || isExpanded(row) == expanded)
        return;
    const int module = m_rows[row].module;
    // The choice is stored per module and survives refilters until finishReset clears it.
    m_toggled.insert(module, expanded);
    sync();
}

void ModuleCardListModel::expandAll()
{
    // Every module of the curriculum is marked, including those not listed now, so they open when
    // a later refilter lists them.
    for (int module = 0; module < m_cards.size(); ++module)
        m_toggled.insert(module, true);
    sync();
}

int ModuleCardListModel::cardRowOf(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return -1;
    const int module = m_rows[row].module;
    // Returns -1 when the row's module has no card.
    return module < m_rowOfModule.size() ? m_rowOfModule[module] : -1;
}

ModuleItem ModuleCardListModel::moduleOfCard(int row) const
{
    const int card = cardRowOf(row);
    if (card < 0 || !m_lectures)
        return {};
    return m_lectures->modules().at(m_rows[card].module);
}

ModuleItem ModuleCardListModel::filteredModuleOfCard(int row) const
{
    const int card = cardRowOf(row);
    if (card < 0 || !m_search)
        return {};
    // While the search is blank the curriculum's own module is listed.
    return m_search->isBlank() ? moduleOfCard(card) : m_search->filteredModule(m_rows[card].module);
}

QList<VideoItem> ModuleCardListModel::lecturesOfCard(int row) const { return filteredModuleOfCard(row).videos; }

VideoItem ModuleCardListModel::lectureAt(int row) const
{
    // A card row, an out-of-range row or a missing lecture list gives a default VideoItem.
    if (row < 0 || row >= m_rows.size() || m_rows[row].lecture < 0 || !m_lectures)
        return {};
    return m_lectures->videoAt(m_rows[row].lecture);
}

} // namespace velcarion
