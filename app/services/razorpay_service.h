#pragma once
// The payment checkout for the course detail screen: creates the gateway order on the platform, opens
// the gateway's checkout with the options, and passes its outcome to the caller's handlers. Failures
// and wallet choices reach the latest caller's handlers; a payment reaches the success handler given
// with the checkout it was made in, so that it is verified as that checkout's plan even when another
// checkout was opened since. One instance per screen; dispose() before the screen goes.

#include "core/json.h"
#include "engine/task.h"
#include "platform/checkout_component.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velcarion {

class RazorpayService {
public:
    using SuccessHandler = std::function<void(const PaymentSuccessResponse &)>;
    using FailureHandler = std::function<void(const PaymentFailureResponse &)>;
    using WalletHandler = std::function<void(const ExternalWalletResponse &)>;

    RazorpayService();
    ~RazorpayService();
    RazorpayService(const RazorpayService &) = delete;
    RazorpayService &operator=(const RazorpayService &) = delete;

    // The gateway order id for amount (rupees), or none on any failure. Never raises.
    Task<std::optional<QString>> createRazorpayOrder(double amount);

    // Opens the checkout and returns at once. A failure reaches onFailure while this is the latest
    // call; every payment made in this checkout reaches this call's onSuccess, whenever it arrives,
    // until one is verified. A payer who turns to an external wallet ends the checkout without
    // either: onExternalWallet, when given, hears of it. context is kept with the checkout, also for
    // a later run of the program. Never raises.
    void startCheckout(QString description, std::optional<QString> email, FailureHandler onFailure,
                       SuccessHandler onSuccess, std::optional<QString> phone, double amount,
                       std::optional<QString> orderId, WalletHandler onExternalWallet = {},
                       const Json &context = Json::object());

    // Stops waiting for the open checkout: the failure handler hears that it was cancelled. A payment
    // that still goes through in its page reaches the success handler.
    void cancelCheckout();
    // A checkout was opened and its page may still send a payment.
    bool hasOpenCheckout() const;

    // No outcome reaches any handler afterwards.
    void dispose();

    // The options handed to the checkout: amount in paise, "order_id" only when given.
    static Json checkoutOptions(const QString &description, const std::optional<QString> &email,
                                const std::optional<QString> &phone, double amount,
                                const std::optional<QString> &orderId);

private:
    void handleSuccess(int checkout, const CheckoutResult &result);
    void handleError(int checkout, const CheckoutResult &result);
    void handleWallet(int checkout, const CheckoutResult &result);
    // Drops the success handlers of checkouts that can no longer deliver a payment.
    void forgetEndedCheckouts();

    std::unique_ptr<CheckoutComponent> m_razorpay;
    QHash<int, SuccessHandler> m_onSuccess; // by checkout, until its payment arrives
    FailureHandler m_onFailure;
    WalletHandler m_onExternalWallet;
};

} // namespace velcarion
