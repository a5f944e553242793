#pragma once
// The payment checkout for the course detail screen: creates the gateway order on the platform, opens
// the gateway's checkout with the options, and passes its outcome to the latest caller's handlers.
// One instance per screen; dispose() before the screen goes.

#include "core/json.h"
#include "engine/task.h"
#include "platform/checkout_component.h"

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

    // Opens the checkout and returns at once; the outcome reaches onFailure or onSuccess of this
    // (latest) call. A payer who turns to an external wallet ends the checkout without either:
    // onExternalWallet, when given, hears of it. Never raises.
    void startCheckout(QString description, std::optional<QString> email, FailureHandler onFailure,
                       SuccessHandler onSuccess, std::optional<QString> phone, double amount,
                       std::optional<QString> orderId, WalletHandler onExternalWallet = {});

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
    void handleSuccess(const CheckoutResult &result);
    void handleError(const CheckoutResult &result);
    void handleWallet(const CheckoutResult &result);

    std::unique_ptr<CheckoutComponent> m_razorpay;
    SuccessHandler m_onSuccess;
    FailureHandler m_onFailure;
    WalletHandler m_onExternalWallet;
};

} // namespace velcarion
