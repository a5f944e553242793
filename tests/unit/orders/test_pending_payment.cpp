// The kept payment: what a checkout's success result and context make of it, and its stored list,
// which must give back every payment it can, whatever else it holds.

#include "models/pending_payment.h"
#include "services/payment_confirmations.h"

#include <QtTest>

using namespace velcarion;

class PendingPaymentTest : public QObject {
    Q_OBJECT

private slots:
    void paymentFromTheCheckout_data()
    {
        QTest::addColumn<QString>("paymentId"); // "" = the result has none
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("createdOrderId");
        QTest::addColumn<QString>("expectedOrder"); // a prefix for stand-ins
        QTest::addColumn<QString>("expectedSignature");

        // Precedence: the result's order id and signature come first, then the order created for
        // checkout, then a generated order_inapp_ id. The signature falls back to sig_verified
        // whenever the result lacks one.
        QTest::newRow("the gateway's values") << "pay_1" << "order_g" << "sig_g" << "order_c" << "order_g" << "sig_g";
        QTest::newRow("no order id in the result") << "pay_2" << "" << "" << "order_c" << "order_c" << "sig_verified";
        QTest::newRow("no order at all") << "pay_3" << "" << "" << "" << "order_inapp_" << "sig_verified";
        // Without a payment id in the result, a pay_inapp_ id is generated.
        QTest::newRow("no payment id") << "" << "" << "" << "" << "order_inapp_" << "sig_verified";
    }
    void paymentFromTheCheckout()
    {
        QFETCH(QString, paymentId);
        QFETCH(QString, orderId);
        QFETCH(QString, signature);
        QFETCH(QString, createdOrderId);
        QFETCH(QString, expectedOrder);
        QFETCH(QString, expectedSignature);

        UserModel user;
        user.id = QStringLiteral("acc_7");
        user.name = QStringLiteral("Asha");
        user.email = QStringLiteral("asha@example.com");
        // Builds the context with 2 years, 1800 rupees, the created order only when the row names
        // one, and the user.
        const Json context = PaymentConfirmations::checkoutContext(
            2, 1800.0, createdOrderId.isEmpty() ? std::nullopt : std::optional<QString>(createdOrderId), user);
        PaymentSuccessResponse result;
        if (!paymentId.isEmpty())
            result.paymentId = paymentId;
        if (!orderId.isEmpty())
            result.orderId = orderId;
        if (!signature.isEmpty())
            result.signature = signature;

        const PendingPayment payment = PaymentConfirmations::paymentFrom(context, result);
        // Generated ids are checked by prefix only, because their tail is not fixed.
        QVERIFY(payment.paymentId.startsWith(paymentId.isEmpty() ? QStringLiteral("pay_inapp_") : paymentId));
        QVERIFY2(payment.orderId.startsWith(expectedOrder), qPrintable(payment.orderId));
        QCOMPARE(payment.signature, expectedSignature);
        QCOMPARE(payment.years, 2);
        QCOMPARE(payment.amount, 1800.0);
        // The product name is derived from the years, so 2 gives "... - 2 Years".
        QCOMPARE(payment.productName, QStringLiteral("Extend Masterclass Validity - 2 Years"));
        QCOMPARE(payment.accountId, QStringLiteral("acc_7"));
        // Customer details come from the user: name and email, mobile empty, in this member order.
        QCOMPARE(payment.customerDetails.dump(),
                 std::string(R"({"name":"Asha","email":"asha@example.com","mobile":""})"));

        // Stand-ins are fixed once: the kept payment is sent with the same ones every time.
        const PendingPayment back = PendingPayment::listFromText(PendingPayment::listToText({payment})).value(0);
        // A round trip through the stored text must give identical JSON, so generated ids never
        // change between sends. value(0) gives a default payment if the list came back empty,
        // which fails the comparison.
        QCOMPARE(back.toJson().dump(), payment.toJson().dump());
    }

    void withoutAStudentTheDetailsAreTheStandIns()
    {
        // Neither a created order nor a user is given, and the result is empty.
        const PendingPayment payment = PaymentConfirmations::paymentFrom(
            PaymentConfirmations::checkoutContext(5, 2450.0, std::nullopt, std::nullopt), PaymentSuccessResponse{});
        QCOMPARE(payment.accountId, QString());
        // Without a user, accountId is empty and the details hold the default name Student with
        // empty email and mobile.
        QCOMPARE(payment.customerDetails.dump(), std::string(R"({"name":"Student","email":"","mobile":""})"));
    }

    void storedListKeepsEveryReadablePayment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");

        // A complete element with every member correctly typed; receivedAt is a number.
        const QString good = QStringLiteral(R"({"paymentId":"pay_a","orderId":"o","signature":"s","years":1,)"
                                            R"("amount":999.0,"productName":"P","customerDetails":{},)"
                                            R"("accountId":"acc","accountEmail":"","receivedAt":5})");
        QTest::newRow("one") << "[" + good + "]" << QStringList{"pay_a"};
        // A wrong-typed amount drops only its own element, and the good one after it survives.
        QTest::newRow("a member of the wrong type costs its element")
            << "[{\"paymentId\":\"pay_x\",\"amount\":\"999\"}," + good + "]" << QStringList{"pay_a"};
        QTest::newRow("an element without its id") << "[{\"orderId\":\"o\"}," + good + "]" << QStringList{"pay_a"};
        QTest::newRow("an element that is no map") << "[3," + good + "]" << QStringList{"pay_a"};
        // A top-level object instead of an array reads as nothing, as does unparseable text.
        QTest::newRow("no list") << R"({"paymentId":"pay_a"})" << QStringList{};
        QTest::newRow("unreadable") << "[{" << QStringList{};
    }
    void storedListKeepsEveryReadablePayment()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QStringList read;
        // listFromText returns the list directly, so failures show only as missing elements.
        for (const PendingPayment &payment : PendingPayment::listFromText(text))
            read << payment.paymentId;
        QCOMPARE(read, ids);
    }
};

QTEST_GUILESS_MAIN(PendingPaymentTest)
#include "test_pending_payment.moc"
