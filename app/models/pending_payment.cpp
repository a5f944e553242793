/*
 * Reads and writes payments that wait for verification, one at a time as JSON objects and as a
 * whole list as JSON text. fromJson demands a non-empty payment id and type-checks numbers before
 * reading them. Absent members keep the struct defaults. listFromText parses the stored text,
 * drops each element that fails and logs it, so listToText followed by listFromText returns the
 * kept payments.
 */
#include "models/pending_payment.h"

#include "core/logging.h"
#include "models/record_json.h"

#include <QDebug>

namespace velcarion {

PendingPayment PendingPayment::fromJson(const Json &json)
{
    using namespace recordjson;
    requireObject(json, "a kept payment");
    PendingPayment payment;
    payment.paymentId = text(json, "paymentId");
    // An absent id and an empty id are both refused, so no kept payment can lack the id that
    // identifies it.
    if (payment.paymentId.isEmpty())
        throw RecordTypeError("type error: a kept payment needs its \"paymentId\"");
    payment.orderId = text(json, "orderId");
    payment.signature = text(json, "signature");
    // The type check runs before the read, so a non-number years raises RecordTypeError with the
    // member named.
    checkNumber(json, "years");
    payment.years = truncatedInt(json, "years", 0);
    checkNumber(json, "amount");
    payment.amount = real(json, "amount", 0);
    payment.productName = text(json, "productName");
    if (const Json *details = member(json, "customerDetails"))
        payment.customerDetails = requireObject(*details, "\"customerDetails\"");
    payment.accountId = text(json, "accountId");
    payment.accountEmail = text(json, "accountEmail");
    checkNumber(json, "receivedAt");
    if (const Json *received = member(json, "receivedAt"))
        payment.receivedAtMs = received->get<qint64>();
    return payment;
}

Json PendingPayment::toJson() const
{
    Json json = Json::object();
    json["paymentId"] = toStd(paymentId);
    json["orderId"] = toStd(orderId);
    json["signature"] = toStd(signature);
    json["years"] = years;
    json["amount"] = amount;
    json["productName"] = toStd(productName);
    json["customerDetails"] = customerDetails;
    json["accountId"] = toStd(accountId);
    json["accountEmail"] = toStd(accountEmail);
    json["receivedAt"] = receivedAtMs;
    return json;
}

QList<PendingPayment> PendingPayment::listFromText(const QString &text)
{
    QList<PendingPayment> payments;
    // With exceptions off, malformed text yields a discarded value, which is not an array. So bad
    // text gives an empty list and a warning instead of a throw.
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array()) {
        qCWarning(lcOrders) << "[PaymentConfirmations] The kept payments could not be read";
        return payments;
    }
    for (const Json &element : list) {
        // The catch is per element, so one unreadable payment is logged and skipped while the rest
        // are still returned.
        try {
            payments.append(fromJson(element));
        } catch (const std::exception &e) {
            qCWarning(lcOrders).noquote() << "[PaymentConfirmations] A kept payment could not be read:" << e.what();
        }
    }
    return payments;
}

QString PendingPayment::listToText(const QList<PendingPayment> &payments)
{
    Json list = Json::array();
    for (const PendingPayment &payment : payments)
        list.push_back(payment.toJson());
    // The dump is compact text, and it holds every payment in list order.
    return toQ(list.dump());
}

} // namespace velcarion
