/*
 * Drives the orders page: it holds a guarded pointer to the order provider and triggers the
 * provider's refresh after the page's first frame and on demand. It also maps order records to
 * their chip and subtitle text.
 */
#include "orders_screen_state.h"

#include "core/money.h"
#include "providers/order_provider.h"
#include "widgets/after_first_frame.h"

#include <QQuickItem>

namespace velcarion {

OrdersScreenState::OrdersScreenState(QObject *parent) : QObject(parent) {}

OrderProvider *OrdersScreenState::orderProvider() const { return m_orderProvider; }
// Nothing is emitted on change. The QPointer turns null if the provider is destroyed, and refresh
// then does nothing.
void OrdersScreenState::setOrderProvider(OrderProvider *provider) { m_orderProvider = provider; }

void OrdersScreenState::componentComplete()
{
    // The first frame shows the list the holder already has; the load follows it.
    runAfterFirstFrame(qobject_cast<QQuickItem *>(parent()), this, [this] { refresh(); });
}

void OrdersScreenState::refresh()
{
    // Without a provider (never set, or destroyed) a refresh is a no-op.
    if (m_orderProvider)
        m_orderProvider->refresh();
}

OrderStatusChip OrdersScreenState::statusChip(const QString &orderStatus)
{
    static const QColor green(0xFF00C853);
    static const QColor blue(0xFF3B82F6);
    static const QColor amber(0xFFF59E0B);
    // The comparisons are exact and lower-case: "delivered" and "completed" share one chip, while
    // any other value, including a capitalised one, falls through to "Order Placed".
    if (orderStatus == QLatin1String("delivered") || orderStatus == QLatin1String("completed"))
        return {QStringLiteral("Delivered"), QStringLiteral("check_circle"), green};
    if (orderStatus == QLatin1String("shipped"))
        return {QStringLiteral("In Transit / Shipped"), QStringLiteral("local_shipping"), blue};
    if (orderStatus == QLatin1String("processing"))
        return {QStringLiteral("Order Processing"), QStringLiteral("schedule"), amber};
    return {QStringLiteral("Order Placed"), QStringLiteral("schedule"), amber};
}

QString OrdersScreenState::orderSubtitle(const OrderModel &order)
{
    // The placeholders are filled in order: the order id, the order date, then the product price
    // as rupee text.
    return QStringLiteral("Order #%1 • %2 • %3").arg(order.orderId, order.orderDate(), rupeeText(order.product.price));
}

} // namespace velcarion
