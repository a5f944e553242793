#pragma once
// A payment the gateway captured and the backend has not answered for yet: everything its
// verification needs, kept in the encrypted store until it is verified or refused for good.

#include "core/json.h"

#include <QList>
#include <QString>

namespace velcarion {

struct PendingPayment {
    QString paymentId;
    QString orderId;   // the gateway's, the one created for the checkout, or the stand-in
    QString signature; // the gateway's, or the stand-in
    int years = 0;
    double amount = 0; // rupees
    QString productName;
    Json customerDetails = Json::object();
    QString accountId;    // the account that opened the checkout; "" when nobody was signed in
    QString accountEmail; // the same account's e-mail, to name it while the payment waits for it
    qint64 receivedAtMs = 0;

    // Members in this order: "paymentId", "orderId", "signature", "years", "amount", "productName",
    // "customerDetails", "accountId", "accountEmail", "receivedAt". Raises RecordTypeError on a
    // member of the wrong type or a missing payment id.
    static PendingPayment fromJson(const Json &json);
    Json toJson() const;

    // The stored list; an element that cannot be read costs itself only.
    static QList<PendingPayment> listFromText(const QString &text);
    static QString listToText(const QList<PendingPayment> &payments);
};

} // namespace velcarion
