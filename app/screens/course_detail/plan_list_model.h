#pragma once
// The five validity plans of the course, in display order, with which one is selected.

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace velcarion {

struct ValidityPlan {
    int years;
    double price;     // rupees
    QString original; // the former price, shown struck through
    QString label;
    QString tag;      // empty when the plan has none
};

class PlanListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from MasterclassDetailScreenState")

public:
    enum Role {
        YearsRole = Qt::UserRole + 1,
        PriceRole,
        PriceTextRole,
        OriginalRole,
        LabelRole,
        TagRole,
        StreamingAccessRole, // the line "Online Streaming Player Access" shows
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit PlanListModel(QObject *parent = nullptr);

    static const std::array<ValidityPlan, 5> &plans();
    // The plan of years, or nullptr.
    static const ValidityPlan *planFor(int years);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int selectedYears() const { return m_selectedYears; }
    // Moves the selection (one dataChanged per row that changes).
    void select(int years);

private:
    int m_selectedYears = 5;
};

} // namespace velcarion
