#pragma once
// The payment gateway's checkout on the desktop. The desktop has no native checkout, so the gateway's
// standard web checkout runs in the user's browser: the component serves a page on 127.0.0.1 (a free
// port, a one-time token in the address) that loads the gateway's checkout script with the options
// and posts the outcome back here. The outcome is delivered as one of three events.
//
// An outcome is accepted only with its page's token. When the browser cannot be opened, or no outcome
// arrives within the time limit, "payment.error" is delivered, so a caller waiting for an outcome
// always gets one. Whatever ended the wait (the page, the caller, the time limit), a payment that
// still goes through in a page of the checkout is taken, once; the page itself is no longer served
// then. A page that is left counts as cancelled only when no page of the checkout is loaded again
// within a few seconds, so a reload goes on with the same checkout.
//
// Every event names the checkout it belongs to (the id open() gave), so that a payment is never
// taken as another checkout's.

#include "core/json.h"
#include "engine/task.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace velcarion {

class LoopbackHttpServer;
class HttpServerResponder;
struct HttpServerRequest;

// "payment.success": the gateway's "razorpay_payment_id", "razorpay_order_id", "razorpay_signature".
struct PaymentSuccessResponse {
    std::optional<QString> paymentId;
    std::optional<QString> orderId;
    std::optional<QString> signature;
};

// "payment.error".
struct PaymentFailureResponse {
    std::optional<int> code;
    std::optional<QString> message;
};

// "payment.external_wallet": the wallet the payer chose.
struct ExternalWalletResponse {
    std::optional<QString> walletName;
};

using CheckoutResult = std::variant<PaymentSuccessResponse, PaymentFailureResponse, ExternalWalletResponse>;

class CheckoutComponent : public QObject {
    Q_OBJECT
public:
    static inline const QString eventPaymentSuccess = QStringLiteral("payment.success");
    static inline const QString eventPaymentError = QStringLiteral("payment.error");
    static inline const QString eventExternalWallet = QStringLiteral("payment.external_wallet");

    // Codes of "payment.error".
    enum FailureCode {
        NetworkError = 0,     // the gateway's script could not be loaded
        InvalidOptions = 1,   // the gateway's script refused the options
        PaymentCancelled = 2, // closed by the payer, or abandoned past the time limit
        UnknownError = 100,   // the gateway refused the payment, or the browser could not be opened
    };

    // Receives the id of the checkout the event belongs to and the event's result.
    using Handler = std::function<void(int checkout, const CheckoutResult &)>;

    explicit CheckoutComponent(QObject *parent = nullptr);
    ~CheckoutComponent() override;

    // Registers handler under one of the three event names (replacing an earlier one). Raises
    // std::invalid_argument for any other name.
    void on(const QString &event, Handler handler);
    // Drops every handler and ends the checkouts still open; nothing is delivered afterwards.
    void clear();
    // Stops waiting for the checkouts still open: "payment.error" (cancelled) is delivered for them,
    // and as after the time limit only a payment that still goes through is taken from their pages.
    void cancel();

    // Starts a checkout and returns its id (1, 2, ... in this component) at once; its outcome
    // arrives as an event in a later turn. Raises std::invalid_argument when options is not a map.
    int open(const Json &options);
    // The checkout can still deliver a payment: it was opened and no payment was taken from it yet.
    bool isOpen(int checkout) const;

    // How long an opened checkout waits for its outcome.
    static int timeLimitMs();
    // Test seam: shortens (or restores, with a value <= 0) the time limit of later checkouts.
    static void setTimeLimitMs(int ms);
    // How long a page that was left waits for a page of its checkout to be loaded again (a reload)
    // before the checkout counts as cancelled.
    static constexpr int leaveGraceMs = 2000;

    // Checkouts that can still deliver a payment.
    int openCheckoutCount() const { return int(m_sessions.size()); }

private:
    struct Session;

    void serve(const HttpServerRequest &request, HttpServerResponder responder);
    void servePage(Session &session, HttpServerResponder &responder);
    void acceptOutcome(const QString &token, const HttpServerRequest &request, HttpServerResponder &responder);
    void pageLeft(Session &session, const Json &body, HttpServerResponder &responder);
    Session *findSession(const QString &token);
    Task<void> launchBrowser(QString token, QString url);
    // Stops waiting for the checkout's outcome; a payment from its pages is still taken.
    void settle(Session &session);
    void giveUp(const QString &token, const QString &message);
    void endSession(const QString &token);
    void deliver(const QString &event, int checkout, CheckoutResult result);
    void deliverFailure(int checkout, int code, const QString &message);

    LoopbackHttpServer *m_server = nullptr;
    QHash<QString, Handler> m_handlers;
    QHash<QString, Session *> m_sessions; // by token
    int m_lastCheckout = 0;
};

} // namespace velcarion
