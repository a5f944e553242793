#pragma once
// The student's orders and the payment verification that activates a purchase.

#include "core/json.h"
#include "engine/task.h"
#include "models/order_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class OrderListModel;

// How the backend answered a payment's verification.
enum class VerificationOutcome {
    Verified,
    Refused,  // for good: a 4xx other than 401, 408 and 429
    NoAnswer, // nothing final yet: no connection, a time-out, a 5xx, no session (401), 408, 429, an unreadable answer
};

struct VerificationResult {
    VerificationOutcome outcome = VerificationOutcome::NoAnswer;
    QString error; // the failure's text; empty when verified
};

class OrderProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    Q_MOC_INCLUDE("listmodels/order_list_model.h")
    Q_PROPERTY(velcarion::OrderListModel *orderModel READ orderModel CONSTANT FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL)

public:
    explicit OrderProvider(QObject *parent = nullptr);

    // The orders of the last successful load, in the backend's order.
    const QList<OrderModel> &orders() const { return m_orders; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // Never raises. A failed load keeps the previous list and sets errorMessage.
    Task<void> loadOrders();
    // Sends the checkout's outcome for verification; on success reloads the orders. Never raises.
    // Missing gateway values get stand-ins so the backend still receives a complete body.
    Task<bool> purchaseProduct(Json customerDetails, QString productName, std::optional<QString> razorpayOrderId,
                               std::optional<QString> razorpayPaymentId, std::optional<QString> razorpaySignature,
                               double amount, int years);

    // purchaseProduct, telling a refusal for good from a failure that may pass. Never raises.
    Task<VerificationResult> verifyPurchase(Json customerDetails, QString productName,
                                            std::optional<QString> razorpayOrderId,
                                            std::optional<QString> razorpayPaymentId,
                                            std::optional<QString> razorpaySignature, double amount, int years);
    // The stand-in texts for gateway values that are missing.
    static QString standInOrderId();
    static QString standInPaymentId();
    static QString standInSignature();

    // For views: starts loadOrders without awaiting it.
    Q_INVOKABLE void refresh();

    OrderListModel *orderModel() const { return m_orderModel; }

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    bool hasError() const { return m_errorMessage.has_value(); }
    // Tells the listeners: the signal of each property that changed since the last time, then changed().
    void tell();

    QList<OrderModel> m_orders;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_toldLoading = false;
    std::optional<QString> m_toldError;
    OrderListModel *m_orderModel = nullptr;
};

} // namespace velcarion
