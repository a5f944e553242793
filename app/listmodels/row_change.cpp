#include "listmodels/row_change.h"

namespace velcarion {

namespace {

// Walks both lists; calls run(removing, at, from, count) for each run: removing rows[at, at + count),
// or inserting to[from, from + count) at at. Returns the number of runs.
template <typename Run>
int walk(const QList<int> &rows, const QList<int> &to, Run run)
{
    int runs = 0;
    qsizetype i = 0; // in rows (as changed so far)
    qsizetype j = 0; // in to
    qsizetype shift = 0; // rows removed (negative) or inserted before i, for the positions announced
    while (i < rows.size() || j < to.size()) {
        if (j == to.size() || (i < rows.size() && rows[i] < to[j])) {
            qsizetype k = i;
            while (k < rows.size() && (j == to.size() || rows[k] < to[j]))
                ++k;
            run(true, i + shift, j, k - i);
            shift -= k - i;
            i = k;
            ++runs;
        } else if (i == rows.size() || rows[i] > to[j]) {
            qsizetype l = j;
            while (l < to.size() && (i == rows.size() || to[l] < rows[i]))
                ++l;
            run(false, i + shift, j, l - j);
            shift += l - j;
            j = l;
            ++runs;
        } else {
            ++i;
            ++j;
        }
    }
    return runs;
}

} // namespace

int rowChangeRuns(const QList<int> &from, const QList<int> &to)
{
    return walk(from, to, [](bool, qsizetype, qsizetype, qsizetype) {});
}

void applyRowChange(QList<int> &rows, const QList<int> &to, const RowChangeSignals &signal)
{
    const QList<int> from = rows;
    walk(from, to, [&](bool removing, qsizetype at, qsizetype source, qsizetype count) {
        if (removing) {
            signal.beginRemove(int(at), int(at + count - 1));
            rows.remove(at, count);
            signal.endRemove();
        } else {
            signal.beginInsert(int(at), int(at + count - 1));
            rows.insert(at, count, 0);
            std::copy(to.cbegin() + source, to.cbegin() + source + count, rows.begin() + at);
            signal.endInsert();
        }
    });
}

} // namespace velcarion
