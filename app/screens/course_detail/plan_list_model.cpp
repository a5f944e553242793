/*
 * Exposes a fixed table of five validity plans to QML as a list model, with one plan marked as
 * selected by its years. The static plans() table is shared by every instance and by planFor().
 * data() reads a row from it and derives the price text, the streaming flag and the selected flag
 * for each role. select() moves the selection and signals only the rows whose selected flag flips.
 */
#include "plan_list_model.h"

#include "core/money.h"

namespace velcarion {

PlanListModel::PlanListModel(QObject *parent) : QAbstractListModel(parent) {}

const std::array<ValidityPlan, 5> &PlanListModel::plans()
{
    // A function-local static, built once on first call, so the returned reference and the
    // pointers planFor() hands out stay valid for the rest of the program.
    static const std::array<ValidityPlan, 5> all{{
        {1, 999.0, QStringLiteral("₹2,500"), QStringLiteral("1 Year Access"), QStringLiteral("BASIC")},
        {2, 1800.0, QStringLiteral("₹3,500"), QStringLiteral("2 Years Access"), QStringLiteral("POPULAR")},
        {5, 2450.0, QStringLiteral("₹7,250"), QStringLiteral("5 Years Access"), {}},
        {10, 4500.0, QStringLiteral("₹12,000"), QStringLiteral("10 Years Access"), {}},
        {30, 6500.0, QStringLiteral("₹18,000"), QStringLiteral("30 Years / Lifetime"), {}},
    }};
    return all;
}

// A linear search keyed on years; the table's years are distinct, so at most one row matches, and
// any other value such as 3 gives nullptr.
const ValidityPlan *PlanListModel::planFor(int years)
{
    for (const ValidityPlan &plan : plans())
        if (plan.years == years)
            return &plan;
    return nullptr;
}

// A valid parent means a request for child rows, which a flat list never has.
int PlanListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(plans().size()); }

QVariant PlanListModel::data(const QModelIndex &index, int role) const
{
    // Rows out of range and child indexes are rejected here, so the at() call below never throws.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ValidityPlan &plan = plans().at(size_t(index.row()));
    switch (role) {
    case YearsRole:
        return plan.years;
    case PriceRole:
        return plan.price;
    case PriceTextRole:
        return rupeeText(plan.price);
    case OriginalRole:
        return plan.original;
    case LabelRole:
    case Qt::DisplayRole:
        return plan.label;
    case TagRole:
        return plan.tag;
    // Only the 1- and 2-year plans report true; the 5-, 10- and 30-year plans report false.
    case StreamingAccessRole:
        return plan.years <= 2;
    case SelectedRole:
        // m_selectedYears starts at 5, so before any select() the third row is the selected one.
        return plan.years == m_selectedYears;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanListModel::roleNames() const
{
    return {{YearsRole, "years"},         {PriceRole, "price"}, {PriceTextRole, "priceText"},
            {OriginalRole, "original"},   {LabelRole, "label"}, {TagRole, "tag"},
            {StreamingAccessRole, "streamingAccess"}, {SelectedRole, "selected"}};
}

void PlanListModel::select(int years)
{
    // Selecting the current plan, or a number of years no plan has (for example 3), changes
    // nothing and emits nothing.
    if (years == m_selectedYears || !planFor(years))
        return;
    const int previous = m_selectedYears;
    m_selectedYears = years;
    // Example: moving from 5 to 10 years emits dataChanged for row 2 (the old plan) and row 3 (the
    // new one), one signal each, with only SelectedRole in it.
    for (int row = 0; row < rowCount(); ++row) {
        const int rowYears = plans().at(size_t(row)).years;
        if (rowYears == previous || rowYears == years)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

} // namespace velcarion
