#pragma once
// Every payment the gateway captured reaches the backend: a payment that arrives from a checkout
// page is kept in the encrypted store before it is sent for verification, and stays there until the
// backend has verified it or refused it for good. While the backend does not answer (no connection,
// a time-out, a 5xx, no session), it is sent again by itself after growing pauses, at every start
// and when its account signs in, and never with another account's session. A student sees that the
// payment was received and is being confirmed; a refusal names the payment id to quote to support.
//
// The payments and the checkouts that may still send one outlive a sign-out: they are the
// student's money, not the session's.

#include "engine/task.h"
#include "models/pending_payment.h"
#include "models/user_model.h"
#include "platform/checkout_component.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace velcarion {

class AuthProvider;
class CurriculumProvider;
class OrderProvider;

class PaymentConfirmations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    // Payments received and not yet answered for.
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingCountChanged FINAL)

public:
    enum class Result {
        Verified, // the order exists and the access is refreshed
        Refused,  // refused for good, and no longer kept
        Waiting,  // kept, and sent again until the backend answers for it
    };

    // orders gives the orders holder when a payment is sent (not before: the holder is made on first use).
    PaymentConfirmations(AuthProvider *auth, std::function<OrderProvider *()> orders, CurriculumProvider *curriculum,
                         QObject *parent = nullptr);
    ~PaymentConfirmations() override;

    // What a payment from a checkout needs besides the gateway's result; saved with the checkout.
    static Json checkoutContext(int years, double amount, const std::optional<QString> &createdOrderId,
                                const std::optional<UserModel> &user);
    // The payment that a checkout's success result makes, with the context the checkout was opened
    // with. Missing gateway values take their stand-ins once, so every sending carries the same ones.
    static PendingPayment paymentFrom(const Json &context, const PaymentSuccessResponse &result);

    // Keeps the payment (on disk first) and sends it when its account is signed in. Gives what came
    // of this first sending. A payment already kept is not kept twice.
    Task<Result> receive(PendingPayment payment);
    // The start of the program: takes the payments an earlier run kept and the checkouts it left
    // open, and sends the kept payments of the signed-in account.
    Task<void> resume();

    const QList<PendingPayment> &payments() const { return m_payments; }
    int waitingCount() const { return int(m_payments.size()); }

    // The texts the student sees.
    static QString waitingText(const QString &paymentId);
    static QString waitingForAccountText(const QString &paymentId, const QString &email);
    static QString refusedText(const QString &paymentId, const QString &error);
    static QString successText();
    static QString enrollmentFailedText(); // a refusal that names no reason

    // The pauses before the 1st, 2nd, ... sending again; the last one repeats.
    static QList<int> retryDelaysMs();
    // Test seam: other pauses (an empty list restores the usual ones).
    static void setRetryDelaysForTesting(QList<int> delaysMs);

    // The encrypted entry that holds the kept payments.
    static inline const QString savedEntry = QStringLiteral("pending_payments");

signals:
    void waitingCountChanged();
    void paymentVerified(const QString &paymentId);
    void paymentRefused(const QString &paymentId);

private:
    struct Attempts {
        int failures = 0;
        qint64 nextAtMs = 0;
        bool told = false; // the student heard that it waits
    };

    // Sends the kept payment when nothing else sends it and its account is signed in.
    Task<Result> attempt(QString paymentId);
    // Sends every kept payment that may go now (due, or all of them with force).
    void attemptDue(bool force);
    void scheduleNext();
    bool mayBeSentNow(const PendingPayment &payment) const;
    int indexOf(const QString &paymentId) const;
    Task<void> save();
    void tellWaiting(const PendingPayment &payment, bool signedInAsItsAccount);
    void restoreCheckout(int checkout, const PaymentSuccessResponse &result);

    QPointer<AuthProvider> m_auth;
    std::function<OrderProvider *()> m_orders;
    QPointer<CurriculumProvider> m_curriculum;
    QList<PendingPayment> m_payments;
    QHash<QString, Attempts> m_attempts;
    QSet<QString> m_sending;
    QTimer *m_retry;
    bool m_resumed = false;
    // The checkouts an earlier run left open: their payments come here.
    std::unique_ptr<CheckoutComponent> m_restoredCheckouts;
};

} // namespace velcarion
