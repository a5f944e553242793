// The payment gateway, stood in for: its checkout script (which lets a person choose how the payment
// ends) and the payment endpoint that script calls. Successful payments of a gateway order carry the
// gateway's signature, which the platform's verification checks.

#include "emulator_replies.h"
#include "platform_emulator.h"

#include <QFile>

#include <cmath>

namespace velcarion::emulator {

namespace {

// Every gateway answer carries these headers, so a page on another origin can call the payment
// endpoint; browsers may cache the preflight answer for 600 seconds.
HttpHeaders corsHeaders()
{
    return HttpHeaders{{"Access-Control-Allow-Origin", "*"},
                       {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                       {"Access-Control-Allow-Headers", "Content-Type"},
                       {"Access-Control-Max-Age", "600"}};
}

// Builds the gateway's error body. The order and payment ids go into metadata only when given, so
// metadata is an empty object for errors not tied to an order.
Json gatewayError(const char *code, const QString &description, const char *reason, const QString &orderId,
                  const QString &paymentId)
{
    Json metadata = Json::object();
    if (!orderId.isEmpty())
        metadata["order_id"] = s(orderId);
    if (!paymentId.isEmpty())
        metadata["payment_id"] = s(paymentId);
    return {{"error", {{"code", code}, {"description", s(description)}, {"source", "customer"},
                       {"step", "payment_authorization"}, {"reason", reason}, {"metadata", metadata}}}};
}

} // namespace

bool PlatformEmulator::handleGateway(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QString &path = request.path;
    if (!path.startsWith(QLatin1String("/gateway/")))
        return false;

    if (path == QLatin1String("/gateway/v1/checkout.js") && request.method == "GET") {
        QFile script(QStringLiteral(":/platform-emulator/checkout.js"));
        script.open(QIODevice::ReadOnly);
        HttpHeaders headers = corsHeaders();
        headers.set("Content-Type", "application/javascript; charset=utf-8");
        headers.set("Cache-Control", "no-store");
        responder.respond(200, headers, script.readAll());
        return true;
    }
    // Any other path under /gateway/, including checkout.js asked for with a method other than
    // GET, gets a 404 in the gateway's error shape.
    if (path != QLatin1String("/gateway/v1/payments")) {
        replyJson(responder, 404, gatewayError("BAD_REQUEST_ERROR", QStringLiteral("The requested URL was not found"),
                                               "not_found", {}, {}), true);
        return true;
    }
    // The browser's preflight for the cross-origin POST gets an empty 204 with the CORS headers.
    if (request.method == "OPTIONS") {
        responder.respond(204, corsHeaders());
        return true;
    }
    if (request.method != "POST") {
        replyJson(responder, 405, gatewayError("BAD_REQUEST_ERROR", QStringLiteral("Method not allowed"),
                                               "method_not_allowed", {}, {}), true);
        return true;
    }

    const Json body = parseJsonObject(request.body);
    if (body.is_discarded()) {
        replyJson(responder, 400, gatewayError("BAD_REQUEST_ERROR", QStringLiteral("The body must be JSON"),
                                               "input_validation_failed", {}, {}), true);
        return true;
    }
    // The key in the body must equal the configured gatewayKeyId exactly; anything else is a 401.
    if (textOf(body, "key") != m_options.gatewayKeyId) {
        replyJson(responder, 401, gatewayError("BAD_REQUEST_ERROR",
                                               QStringLiteral("The api key provided is invalid"),
                                               "authentication_failed", {}, {}), true);
        return true;
    }
    const QString orderId = textOf(body, "order_id");
    // A fractional amount is rounded to the nearest unit, e.g. 49900.6 becomes 49901. A missing or
    // non-numeric amount becomes 0.
    qint64 amount = body.contains("amount") && body["amount"].is_number()
        ? std::llround(body["amount"].get<double>()) : 0;
    // With an order id, the stored order decides. It must exist and still be "created", and a
    // nonzero body amount must match it. The order's amount then replaces the body's, so a body
    // without an amount pays the full order.
    if (!orderId.isEmpty()) {
        Json *order = m_state->gatewayOrder(orderId);
        if (!order) {
            replyJson(responder, 400, gatewayError("BAD_REQUEST_ERROR", QStringLiteral("The id provided does not exist"),
                                                   "input_validation_failed", orderId, {}), true);
            return true;
        }
        if (textOf(*order, "status") != QLatin1String("created")) {
            replyJson(responder, 400, gatewayError("BAD_REQUEST_ERROR",
                                                   QStringLiteral("This order has already been paid"),
                                                   "order_already_paid", orderId, {}), true);
            return true;
        }
        const qint64 orderAmount = order->value("amount", qint64(0));
        if (amount != 0 && amount != orderAmount) {
            replyJson(responder, 400, gatewayError("BAD_REQUEST_ERROR",
                                                   QStringLiteral("The amount must match the order's amount"),
                                                   "input_validation_failed", orderId, {}), true);
            return true;
        }
        amount = orderAmount;
    }
    // Without an order, the body's own amount must be positive; with one, this check rejects an
    // order stored without a positive amount.
    if (amount <= 0) {
        replyJson(responder, 400, gatewayError("BAD_REQUEST_ERROR", QStringLiteral("The amount must be at least INR 1.00"),
                                               "input_validation_failed", orderId, {}), true);
        return true;
    }

    // The method defaults to "card" when it is absent or empty.
    const QString method = textOf(body, "method").isEmpty() ? QStringLiteral("card") : textOf(body, "method");
    // Any outcome other than "success" is a decline. A fresh pay_ id goes into the error's
    // metadata, but no payment is created, and the error body is sent with status 200 rather than
    // a 4xx.
    if (textOf(body, "outcome") != QLatin1String("success")) {
        const QString paymentId = PlatformState::randomId(QStringLiteral("pay_"));
        replyJson(responder, 200,
                  gatewayError("BAD_REQUEST_ERROR", QStringLiteral("Payment failed: the payer declined it"),
                               "payment_failed", orderId, paymentId), true);
        return true;
    }
    // What the real gateway records of the payer: the e-mail and phone of the checkout.
    const Json payment = m_state->createPayment(orderId, amount, method, textOf(body, "email"),
                                                textOf(body, "contact"));
    // The answer uses the gateway's field names. The order id and signature are added only for
    // payments of an order, because paymentSignature takes both the order id and the payment id.
    Json answer = {{"razorpay_payment_id", payment["id"]}};
    if (!orderId.isEmpty()) {
        answer["razorpay_order_id"] = s(orderId);
        answer["razorpay_signature"] = s(m_state->paymentSignature(orderId, textOf(payment, "id")));
    }
    replyJson(responder, 200, answer, true);
    return true;
}

} // namespace velcarion::emulator
