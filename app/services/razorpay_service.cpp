/*
 * Creates the gateway order on the platform, builds the checkout options and routes the checkout
 * component's three outcome events to the caller's handlers. The constructor subscribes
 * handleSuccess, handleError and handleWallet to the component. startCheckout replaces the single
 * failure and wallet handlers, and files the success handler under the id of the checkout it
 * opened. The map of success handlers is the shared state: handleSuccess reads it by checkout id,
 * and forgetEndedCheckouts prunes it both when a checkout opens and after each failure.
 */
#include "services/razorpay_service.h"

#include "core/http_client.h"
#include "core/logging.h"
#include "core/settings.h"
#include "services/secure_storage_service.h"

#include <QDebug>

#include <cmath>
#include <stdexcept>

namespace velcarion {

namespace {

// Used only in log lines, so an absent value prints as the word null.
QString orNull(const std::optional<QString> &text) { return text.value_or(QStringLiteral("null")); }

// An empty text counts as absent, so an empty phone, email or order id is left out of the options
// entirely.
bool given(const std::optional<QString> &text) { return text && !text->isEmpty(); }

} // namespace

RazorpayService::RazorpayService() : m_razorpay(std::make_unique<CheckoutComponent>())
{
    m_razorpay->on(CheckoutComponent::eventPaymentSuccess,
                   [this](int checkout, const CheckoutResult &r) { handleSuccess(checkout, r); });
    m_razorpay->on(CheckoutComponent::eventPaymentError,
                   [this](int checkout, const CheckoutResult &r) { handleError(checkout, r); });
    m_razorpay->on(CheckoutComponent::eventExternalWallet,
                   [this](int checkout, const CheckoutResult &r) { handleWallet(checkout, r); });
}

RazorpayService::~RazorpayService() = default;

Task<std::optional<QString>> RazorpayService::createRazorpayOrder(double amount)
{
    try {
        // A client of its own: none of the backend client's hooks, headers or status rule apply.
        HttpClientOptions options;
        options.baseUrl = Settings::get().platformBaseUrl;
        options.connectTimeoutMs = 15000;
        options.receiveTimeoutMs = 15000;
        options.headers.set("Content-Type", "application/json");
        options.validateStatus = [](int status) { return status >= 200 && status <= 299; };
        auto client = std::make_unique<HttpClient>(std::move(options));

        // Without a stored token the request goes out with no Authorization header at all.
        const std::optional<QString> token = co_await SecureStorageService::read(QStringLiteral("auth_token"));
        HttpRequest request;
        if (token)
            request.headers.set("Authorization", "Bearer " + token->toUtf8());

        Json body = Json::object();
        body["productId"] = 2;
        body["amount"] = amount; // a JSON real: 2450 goes out as 2450.0
        body["currency"] = "INR";
        const QString path = QStringLiteral("/api/orders/create-razorpay-order");
        HttpResponse response = co_await client->post(path, body, std::move(request));

        // A missing body or a JSON null gives no order without an error; any other non-map answer
        // throws and is turned into none by the catch below.
        if (response.kind == BodyKind::None || (response.kind == BodyKind::Json && response.json.is_null()))
            co_return std::nullopt;
        if (response.kind != BodyKind::Json || !response.json.is_object())
            throw std::runtime_error("type error: the order answer must be a map");
        const Json &answer = response.json;
        auto success = answer.find("success");
        // Only a real boolean true passes: "success": "true" as a text gives none.
        if (success == answer.end() || !success->is_boolean() || !success->get<bool>())
            co_return std::nullopt;
        auto orderId = answer.find("orderId");
        if (orderId == answer.end() || orderId->is_null())
            co_return std::nullopt;
        // A numeric id such as 123 throws here, is logged below, and gives none.
        if (!orderId->is_string())
            throw std::runtime_error(std::string("type error: \"orderId\" must be a text, got ") + orderId->type_name());
        co_return toQ(orderId->get<std::string>());
    } catch (...) {
        qCDebug(lcCheckout).noquote() << "[RazorpayService] Create order error: " + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

Json RazorpayService::checkoutOptions(const QString &description, const std::optional<QString> &email,
                                      const std::optional<QString> &phone, double amount,
                                      const std::optional<QString> &orderId)
{
    Json prefill = Json::object();
    if (given(phone))
        prefill["contact"] = toStd(*phone);
    if (given(email))
        prefill["email"] = toStd(*email);

    Json options = Json::object();
    options["key"] = toStd(Settings::get().razorpayKeyId);
    // Rounding rather than truncating matters: 19.99 * 100 is 1998.9999999999998 as a double,
    // which llround makes 1999 where a cast would give 1998.
    options["amount"] = std::llround(amount * 100); // paise; halves away from zero
    options["name"] = "Velcarion";
    options["description"] = toStd(description);
    if (given(orderId))
        options["order_id"] = toStd(*orderId);
    options["prefill"] = std::move(prefill);
    options["theme"] = Json{{"color", "#00C853"}};
    options["send_sms_hash"] = true;
    options["retry"] = Json{{"enabled", true}, {"max_count", 3}};
    return options;
}

void RazorpayService::startCheckout(QString description, std::optional<QString> email, FailureHandler onFailure,
                                    SuccessHandler onSuccess, std::optional<QString> phone, double amount,
                                    std::optional<QString> orderId, WalletHandler onExternalWallet,
                                    const Json &context)
{
    // Replaced on every call, so a failure from an earlier checkout reaches the latest caller's
    // handler.
    m_onFailure = std::move(onFailure);
    m_onExternalWallet = std::move(onExternalWallet);
    // Pruning here keeps the map from growing with handlers of checkouts whose pages have ended.
    forgetEndedCheckouts();
    try {
        // The outcome arrives in a later turn, after the handler is in place.
        const int checkout = m_razorpay->open(checkoutOptions(description, email, phone, amount, orderId), context);
        // If open throws, nothing is stored and the failure is only logged, so no handler hears of
        // it.
        m_onSuccess.insert(checkout, std::move(onSuccess));
    } catch (...) {
        qCDebug(lcCheckout).noquote() << "[RazorpayService] Open checkout error: " + errorText(std::current_exception());
    }
}

void RazorpayService::cancelCheckout() { m_razorpay->cancel(); }

bool RazorpayService::hasOpenCheckout() const { return m_razorpay->openCheckoutCount() > 0; }

void RazorpayService::dispose()
{
    // The component is cleared before the handlers, so no event it still holds finds a handler
    // afterwards.
    m_razorpay->clear();
    m_onSuccess.clear();
    m_onFailure = {};
    m_onExternalWallet = {};
}

void RazorpayService::forgetEndedCheckouts()
{
    // erase returns the next position, so the iterator advances only when the entry stays.
    for (auto it = m_onSuccess.begin(); it != m_onSuccess.end();) {
        if (m_razorpay->isOpen(it.key()))
            ++it;
        else
            it = m_onSuccess.erase(it);
    }
}

void RazorpayService::handleSuccess(int checkout, const CheckoutResult &result)
{
    // An event carrying another kind of result is ignored.
    const auto *success = std::get_if<PaymentSuccessResponse>(&result);
    if (!success)
        return;
    qCDebug(lcCheckout).noquote() << "[Razorpay] Payment Success: " + orNull(success->paymentId);
    // Never the latest call's handler: that one belongs to another checkout's plan. Kept: a payment
    // refused (a forged one) may be followed by the page's real one.
    const SuccessHandler onSuccess = m_onSuccess.value(checkout);
    if (onSuccess)
        onSuccess(*success);
}

void RazorpayService::handleError(int, const CheckoutResult &result)
{
    const auto *failure = std::get_if<PaymentFailureResponse>(&result);
    if (!failure)
        return;
    const QString code = failure->code ? QString::number(*failure->code) : QStringLiteral("null");
    qCDebug(lcCheckout).noquote() << "[Razorpay] Payment Error: " + code + " - " + orNull(failure->message);
    // The failure may have ended its checkout, so that checkout's success handler is dropped
    // before the failure handler runs.
    forgetEndedCheckouts();
    if (m_onFailure)
        m_onFailure(*failure);
}

void RazorpayService::handleWallet(int, const CheckoutResult &result)
{
    const auto *wallet = std::get_if<ExternalWalletResponse>(&result);
    if (!wallet)
        return;
    qCDebug(lcCheckout).noquote() << "[Razorpay] External Wallet: " + orNull(wallet->walletName);
    // The wallet handler defaults to empty, so this call is skipped when no caller gave one.
    if (m_onExternalWallet)
        m_onExternalWallet(*wallet);
}

} // namespace velcarion
