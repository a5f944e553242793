/*
 * Lists orders through the base's Rows holder. setOrders is the only way to change the rows, so
 * any update arrives as one full reset, with countChanged only when the number of orders differs.
 */
#pragma once
// The student's orders, in the backend's order.

#include "listmodels/record_list_model.h"
#include "models/order_model.h"

namespace velcarion {

class OrderListModel : public RecordListModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from OrderProvider.orderModel")

public:
    enum Role {
        OrderRole = Qt::UserRole + 1,
        OrderIdRole,
        OrderStatusRole,
        OrderDateRole,
        ProductNameRole,
        PriceRole,
        CurrentStepRole,
        IsDeliveredRole,
        HasShipmentRole,
    };
    Q_ENUM(Role)

    explicit OrderListModel(QObject *parent = nullptr) : RecordListModelBase(parent) {}

    int count() const override { return m_rows.size(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setOrders(const QList<OrderModel> &orders) { m_rows.setList(orders); }

private:
    // Bound to this model, so setList emits this model's reset and count signals.
    Rows<OrderModel> m_rows{*this};
};

} // namespace velcarion
