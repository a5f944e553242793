#pragma once
// The orders page's state. It keeps nothing of its own: the page draws OrderProvider's list; the
// state starts the load after the page's first frame and on a pull or the refresh action, and
// says how an order's status reads (its chip).

#include "models/order_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class OrderProvider;

// The chip beside an order's name: an icon (Material icon name) and a text in the status colour.
struct OrderStatusChip {
    Q_GADGET
    QML_VALUE_TYPE(orderStatusChip)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
public:
    QString text;
    QString icon;
    QColor color;
};

class OrdersScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("providers/order_provider.h")
    Q_PROPERTY(velcarion::OrderProvider *orderProvider READ orderProvider WRITE setOrderProvider REQUIRED FINAL)

public:
    explicit OrdersScreenState(QObject *parent = nullptr);

    OrderProvider *orderProvider() const;
    void setOrderProvider(OrderProvider *provider);

    // Pull to refresh and the refresh action: reloads the orders (not awaited; the page shows the
    // holder's loading state meanwhile).
    Q_INVOKABLE void refresh();

    // The chip of an order status (lower-case, as the order record holds it).
    Q_INVOKABLE static velcarion::OrderStatusChip statusChip(const QString &orderStatus);
    // "Order #<id> • <day/month/year> • ₹<price>".
    Q_INVOKABLE static QString orderSubtitle(const velcarion::OrderModel &order);

    void classBegin() override {}
    // Schedules the first load after the page's first frame (the page is the state's parent item).
    void componentComplete() override;

private:
    QPointer<OrderProvider> m_orderProvider;
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::OrderStatusChip)
