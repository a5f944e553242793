#pragma once
// Moving a filtered list from one set of rows to another as row removals and insertions, so that a
// view keeps the delegates of the rows that stay. Both lists hold ascending source positions.

#include <QList>

#include <functional>

namespace velcarion {

struct RowChangeSignals {
    std::function<void(int first, int last)> beginRemove;
    std::function<void()> endRemove;
    std::function<void(int first, int last)> beginInsert;
    std::function<void()> endInsert;
};

// The number of removal and insertion runs the change takes.
int rowChangeRuns(const QList<int> &from, const QList<int> &to);
// Changes rows into to, one run at a time, announcing each run.
void applyRowChange(QList<int> &rows, const QList<int> &to, const RowChangeSignals &signal);

} // namespace velcarion
