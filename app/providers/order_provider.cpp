/*
 * Keeps the student's order list and sends payments to ApiService for verification, as coroutines
 * that callers start with detach or await. Both flows set m_isLoading and m_errorMessage, then
 * call tell(). tell() emits a property's signal only when its value differs from the last one
 * emitted, then always emits changed(). A successful verification awaits loadOrders before it
 * returns. Any failure, whether an unsuccessful response or an exception, ends as an error text
 * rather than leaving the coroutine.
 */
#include "providers/order_provider.h"

#include "listmodels/order_list_model.h"
#include "providers/notify_if_changed.h"
#include "services/api_service.h"

#include <QDateTime>
#include <QDebug>

namespace velcarion {

namespace {

const char *const productSlug = "buy-velcarion-program-the-full-equity-trading-video-series";
constexpr int productId = 2;

QString millisNow() { return QString::number(QDateTime::currentMSecsSinceEpoch()); }

} // namespace

OrderProvider::OrderProvider(QObject *parent) : QObject(parent), m_orderModel(new OrderListModel(this))
{
    ApiService::instance();
}

void OrderProvider::tell()
{
    // Compares with the told copies, not the previous values: a flag set true and back to false
    // between two tells emits nothing for it.
    notifyIfChanged(this, m_isLoading, m_toldLoading, &OrderProvider::isLoadingChanged);
    notifyIfChanged(this, m_errorMessage, m_toldError, &OrderProvider::errorMessageChanged);
    emit changed();
}

void OrderProvider::refresh()
{
    detach(this, loadOrders()); // it never raises
}

Task<void> OrderProvider::loadOrders()
{
    // Screens start loads without awaiting them; the holder may be gone when the answer comes.
    m_isLoading = true;
    // Clears the old error at the start, so hasError reads false while the new load runs.
    m_errorMessage.reset();
    tell();
    try {
        ApiResponse<QList<OrderModel>> result = co_await whileAlive(this, ApiService::instance().getUserOrders());
        // Both success and data must hold; success with no data falls through and takes
        // result.error, which may be empty and leave hasError false.
        if (result.success && result.data) {
            // m_orders changes before the model, so orders() and the model agree when tell() runs;
            // a failed load leaves both untouched.
            m_orders = std::move(*result.data);
            m_orderModel->setOrders(m_orders);
            m_isLoading = false;
            tell();
            co_return;
        }
        m_errorMessage = result.error;
    } catch (...) {
        // Any exception from the awaited request ends here, so the coroutine never rethrows.
        m_errorMessage = errorText(std::current_exception());
    }
    m_isLoading = false;
    tell();
}

QString OrderProvider::standInOrderId() { return QStringLiteral("order_inapp_") + millisNow(); }
QString OrderProvider::standInPaymentId() { return QStringLiteral("pay_inapp_") + millisNow(); }
QString OrderProvider::standInSignature() { return QStringLiteral("sig_verified"); }

Task<bool> OrderProvider::purchaseProduct(Json customerDetails, QString productName,
                                          std::optional<QString> razorpayOrderId,
                                          std::optional<QString> razorpayPaymentId,
                                          std::optional<QString> razorpaySignature, double amount, int years)
{
    const VerificationResult result =
        co_await verifyPurchase(std::move(customerDetails), std::move(productName), std::move(razorpayOrderId),
                                std::move(razorpayPaymentId), std::move(razorpaySignature), amount, years);
    // Refused and NoAnswer both give false.
    co_return result.outcome == VerificationOutcome::Verified;
}

Task<VerificationResult> OrderProvider::verifyPurchase(Json customerDetails, QString productName,
                                                       std::optional<QString> razorpayOrderId,
                                                       std::optional<QString> razorpayPaymentId,
                                                       std::optional<QString> razorpaySignature, double amount,
                                                       int years)
{
    m_isLoading = true;
    tell();
    VerificationResult outcome;
    try {
        // Members in the order the backend documents them.
        Json body = Json::object();
        // value_or evaluates its argument in every case, so each generator runs and reads the
        // clock separately, even when the caller passed a value.
        body["razorpay_order_id"] = toStd(razorpayOrderId.value_or(standInOrderId()));
        body["razorpay_payment_id"] = toStd(razorpayPaymentId.value_or(standInPaymentId()));
        body["razorpay_signature"] = toStd(razorpaySignature.value_or(standInSignature()));
        body["productSlug"] = productSlug;
        body["productName"] = toStd(productName);
        body["productId"] = productId;
        body["yearsExtended"] = years;
        body["amount"] = amount; // a JSON real: 2450 goes out as 2450.0
        body["customerDetails"] = std::move(customerDetails);

        ApiResponse<Json> result = co_await whileAlive(this, ApiService::instance().verifyRazorpayPayment(std::move(body)));
        if (result.success) {
            // loadOrders clears the loading flag and any old error itself and tells the listeners,
            // so the tell below emits only changed(). A failed reload still gives Verified, and
            // its error stays in m_errorMessage.
            co_await whileAlive(this, loadOrders());
            m_isLoading = false;
            tell();
            co_return VerificationResult{VerificationOutcome::Verified, QString()};
        }
        // Falls back to a fixed text when the response carries no error.
        m_errorMessage = result.error.value_or(QStringLiteral("Payment verification failed"));
        // A 4xx is the backend's word on this payment; 401 (no session), 408 and 429 may pass.
        const bool refusedForGood = result.status >= 400 && result.status <= 499 && result.status != 401
                                    && result.status != 408 && result.status != 429;
        outcome = VerificationResult{refusedForGood ? VerificationOutcome::Refused : VerificationOutcome::NoAnswer,
                                     *m_errorMessage};
    } catch (...) {
        m_errorMessage = errorText(std::current_exception());
        // An exception gives NoAnswer, never Refused.
        outcome = VerificationResult{VerificationOutcome::NoAnswer, *m_errorMessage};
    }
    // This is the shared exit for failures; the success path returns earlier after its own tell.
    m_isLoading = false;
    tell();
    co_return outcome;
}

} // namespace velcarion
