#pragma once
// The payment gateway's checkout on the desktop. The desktop has no native checkout, so the gateway's
// standard web checkout runs in the user's browser: the component serves a page on 127.0.0.1 (one
// port for every checkout of the program, kept across starts when it is free; a one-time token in the
// address) that loads the gateway's checkout script with the options and posts the outcome back here.
// The outcome is delivered as one of three events.
//
// An outcome is accepted only with its page's token. When the browser cannot be opened, or no outcome
// arrives within the time limit, "payment.error" is delivered, so a caller waiting for an outcome
// always gets one. Whatever ended the wait (the page, the caller, the time limit), a payment that
// still goes through in a page of the checkout is taken; the page itself is no longer served then.
// A page that is left counts as cancelled only when no page of the checkout is loaded again within a
// few seconds, so a reload goes on with the same checkout.
//
// A checkout ends when a payment from it is verified (paymentVerified) or a day after it opened, never
// on a payment that was refused: the page's real payment may still follow a forged one. Open
// checkouts are kept in the encrypted store with the caller's context, so that a program started
// again takes a payment made while it was closed (restoreSaved).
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
    // Drops every handler and the checkouts still open; nothing is delivered afterwards. Their saved
    // copies stay, for the next start of the program.
    void clear();
    // Stops waiting for the checkouts still open: "payment.error" (cancelled) is delivered for them,
    // and as after the time limit only a payment that still goes through is taken from their pages.
    void cancel();

    // Starts a checkout and returns its id (1, 2, ... in this component) at once; its outcome
    // arrives as an event in a later turn. context is the caller's, kept (and saved) with the
    // checkout. Raises std::invalid_argument when options is not a map.
    int open(const Json &options, const Json &context = Json::object());
    // The checkout can still deliver a payment: it was opened and has not ended.
    bool isOpen(int checkout) const;
    // The context the checkout was opened with (null for an unknown checkout).
    Json context(int checkout) const;

    // Takes over the checkouts a previous run of the program saved and that have not ended, as
    // checkouts whose wait is over: only payments are taken from their pages. Gives their ids.
    Task<QList<int>> restoreSaved();
    // The payment was verified: the checkout it came from, in any component, ends.
    static void paymentVerified(const QString &paymentId);

    // How long an opened checkout waits for its outcome.
    static int timeLimitMs();
    // Test seam: shortens (or restores, with a value <= 0) the time limit of later checkouts.
    static void setTimeLimitMs(int ms);
    // How long a checkout can take a payment after it opened.
    static constexpr qint64 lifetimeMs = 24LL * 60 * 60 * 1000;
    // The encrypted entry that holds the open checkouts.
    static inline const QString savedEntry = QStringLiteral("open_checkouts");
    // How long a page that was left waits for a page of its checkout to be loaded again (a reload)
    // before the checkout counts as cancelled.
    static constexpr int leaveGraceMs = 2000;

    // Checkouts that can still deliver a payment.
    int openCheckoutCount() const { return int(m_sessions.size()); }

private:
    struct Session;
    friend struct CheckoutServer;

    // tail: "" for the page, else "/outcome" or "/status".
    void serve(Session &session, const QString &tail, const HttpServerRequest &request, HttpServerResponder &responder);
    void servePage(Session &session, HttpServerResponder &responder);
    void acceptOutcome(const QString &token, const HttpServerRequest &request, HttpServerResponder &responder);
    void pageLeft(Session &session, const Json &body, HttpServerResponder &responder);
    Session *findSession(const QString &token);
    Task<void> launchBrowser(QString token, QString url);
    // Saves the payment with its checkout, then answers the page and delivers it.
    Task<void> takePayment(int checkout, PaymentSuccessResponse payment, HttpServerResponder responder);
    Session *addSession(int id, const QString &token, const Json &options, const Json &context, qint64 openedAtMs);
    // Stops waiting for the checkout's outcome; a payment from its pages is still taken.
    void settle(Session &session);
    void giveUp(const QString &token, const QString &message);
    void endSession(const QString &token);
    void deliver(const QString &event, int checkout, CheckoutResult result);
    void deliverFailure(int checkout, int code, const QString &message);

    QHash<QString, Handler> m_handlers;
    QHash<QString, Session *> m_sessions; // by token
    int m_lastCheckout = 0;
};

} // namespace velcarion
