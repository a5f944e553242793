// RazorpayService's gateway-order request over loopback (its own client: no backend hooks) and the
// checkout options it builds.

#include "support/log_capture.h"
#include "support/platform_paths.h"
#include "unit/curriculum/backend_test_env.h"

#include "services/api_service.h"
#include "services/razorpay_service.h"

#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

using velcarion::test::LogCapture;

} // namespace

class RazorpayOrderTest : public QObject {
    Q_OBJECT

private slots:
    void init() { env.reset(); }

    void orderCreationAnswers_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QVariant>("orderId"); // invalid = none
        QTest::addColumn<bool>("logged");

        // An orderId comes back only when success is the boolean true and orderId is a string.
        // Statuses 200 and 201 are both accepted.
        QTest::newRow("created") << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orderId": "order_N1"})"))
                                 << QVariant("order_N1") << false;
        QTest::newRow("created with 201") << ScriptedAnswer::json(201, Json::parse(R"({"success": true, "orderId": "o2"})"))
                                          << QVariant("o2") << false;
        // Quiet failures write no log line: success false, success as text, a missing orderId and
        // an empty body.
        QTest::newRow("refused quietly") << ScriptedAnswer::json(200, Json::parse(R"({"success": false, "orderId": "x"})"))
                                         << QVariant() << false;
        QTest::newRow("success as text") << ScriptedAnswer::json(200, Json::parse(R"({"success": "true", "orderId": "x"})"))
                                         << QVariant() << false;
        QTest::newRow("no order id") << ScriptedAnswer::json(200, Json::parse(R"({"success": true})")) << QVariant()
                                     << false;
        QTest::newRow("empty body") << ScriptedAnswer::jsonText(200, "") << QVariant() << false;
        // A non-string orderId fails with one logged error line.
        QTest::newRow("order id of the wrong type")
            << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orderId": 12})")) << QVariant() << true;
        // 401, 404 and 500 fail and log even when the body claims success. A dropped connection
        // does the same.
        QTest::newRow("401 is a failure") << ScriptedAnswer::json(401, Json::parse(R"({"success": true, "orderId": "x"})"))
                                          << QVariant() << true;
        QTest::newRow("404 is a failure") << ScriptedAnswer::json(404, Json::parse(R"({"success": true, "orderId": "x"})"))
                                          << QVariant() << true;
        QTest::newRow("500 is a failure") << ScriptedAnswer::json(500, Json::object()) << QVariant() << true;
        QTest::newRow("connection dropped") << ScriptedAnswer::hangUp() << QVariant() << true;
    }
    void orderCreationAnswers()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QVariant, orderId);
        QFETCH(bool, logged);
        env.server.on("POST", createOrderPath, answer);
        int sessionExpiredCalls = 0;
        // Counts calls to the shared session-expired hook. It is set back to nullptr at the end so
        // later tests never run a lambda holding a dead local.
        ApiService::onSessionExpired() = [&] { ++sessionExpiredCalls; };

        RazorpayService service;
        std::optional<QString> created;
        {
            // The capture is scoped to the call, so only lines written during the request are
            // counted.
            LogCapture log;
            created = BackendTestEnv::wait(service.createRazorpayOrder(2450.0));
            QCOMPARE(log.linesStartingWith(QStringLiteral("[RazorpayService] Create order error: ")).size(),
                     logged ? 1 : 0);
        }
        // An invalid QVariant expects no id. Its toString is empty, which matches
        // value_or(QString()).
        QCOMPARE(created.has_value(), orderId.isValid());
        QCOMPARE(created.value_or(QString()), orderId.toString());
        QCOMPARE(sessionExpiredCalls, 0); // its own client has no session handling
        ApiService::onSessionExpired() = nullptr;
    }

    void orderCreationRequest_data()
    {
        QTest::addColumn<QVariant>("token"); // invalid = no stored entry
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("no token, no header") << QVariant() << QByteArray();
        QTest::newRow("token") << QVariant("tok-123") << QByteArray("Bearer tok-123");
        // A stored but empty token still sends the header (the server sees it without the trailing blank).
        QTest::newRow("empty token") << QVariant("") << QByteArray("Bearer");
    }
    void orderCreationRequest()
    {
        QFETCH(QVariant, token);
        QFETCH(QByteArray, authorization);
        // The token is stored under auth_token only when the row gives one.
        if (token.isValid())
            BackendTestEnv::write(QStringLiteral("auth_token"), token.toString());
        env.server.on("POST", createOrderPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orderId": "o"})")));

        RazorpayService service;
        BackendTestEnv::wait(service.createRazorpayOrder(2450.0));
        QCOMPARE(env.server.requestCount(), 1);
        const HttpServerRequest request = env.server.lastRequest();
        QCOMPARE(request.path, createOrderPath);
        // The header is present exactly when a value is expected. The empty-token row expects
        // "Bearer", so its header is present.
        QCOMPARE(request.headers.contains("authorization"), !authorization.isEmpty());
        QCOMPARE(request.headers.value("authorization"), authorization);
        QVERIFY(request.headers.value("content-type").startsWith("application/json"));
        // Members in order; the amount a JSON real.
        QCOMPARE(request.body, QByteArray(R"({"productId":2,"amount":2450.0,"currency":"INR"})"));
    }

    // A platform that never answers: the request's own 15 s limit ends it, with one log line.
    void orderCreationGivesUpAtItsTimeLimit()
    {
        env.server.on("POST", createOrderPath, ScriptedAnswer::hang());
        RazorpayService service;
        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        // The wait is allowed 40000 ms, well past 15 s, so the service's own limit ends the
        // request rather than the wait.
        const std::optional<QString> created = BackendTestEnv::wait(service.createRazorpayOrder(999.0), 40000);
        QVERIFY(!created.has_value());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[RazorpayService] Create order error: ")).size(), 1);
        // Its own limit: neither a shorter one nor the client default of 30 s.
        QVERIFY2(elapsed.elapsed() >= 14000 && elapsed.elapsed() < 25000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // Paise are rupees times 100, rounded to an integer. 0.125 gives 12.5, which becomes 13, half
    // away from zero; 1499.99 gives 149999 despite float error.
    void checkoutAmountInPaise_data()
    {
        QTest::addColumn<double>("rupees");
        QTest::addColumn<qint64>("paise");
        QTest::newRow("5 years") << 2450.0 << qint64(245000);
        QTest::newRow("1 year") << 999.0 << qint64(99900);
        QTest::newRow("2 years") << 1800.0 << qint64(180000);
        QTest::newRow("half paisa away from zero") << 0.125 << qint64(13);
        QTest::newRow("fraction") << 1499.99 << qint64(149999);
    }
    void checkoutAmountInPaise()
    {
        QFETCH(double, rupees);
        QFETCH(qint64, paise);
        const Json options = RazorpayService::checkoutOptions(QStringLiteral("d"), std::nullopt, std::nullopt, rupees,
                                                              std::nullopt);
        // amount must be a JSON integer, not a float holding a whole value.
        QVERIFY(options["amount"].is_number_integer());
        QCOMPARE(options["amount"].get<qint64>(), paise);
    }

    void checkoutOptionsMap_data()
    {
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QVariant>("phone");
        QTest::addColumn<QVariant>("orderId");
        QTest::addColumn<QString>("expected");
        // The key is read from settings at run time rather than fixed in the test.
        const QString key = Settings::get().razorpayKeyId;
        // Builds the expected dump. Members appear in order: key, amount, name, description, an
        // optional order_id, prefill, theme, send_sms_hash, retry.
        auto options = [&](const QString &orderPart, const QString &prefill) {
            return QStringLiteral(R"({"key":"%1","amount":245000,"name":"Velcarion","description":"5 Years Full Access",)")
                       .arg(key)
                + orderPart + QStringLiteral(R"("prefill":%1,"theme":{"color":"#00C853"},"send_sms_hash":true,)")
                                  .arg(prefill)
                + QStringLiteral(R"("retry":{"enabled":true,"max_count":3}})");
        };
        // prefill lists contact before email.
        QTest::newRow("everything") << QVariant("a@b.in") << QVariant("98765") << QVariant("order_1")
                                    << options(R"("order_id":"order_1",)", R"({"contact":"98765","email":"a@b.in"})");
        // Empty or absent email and phone are left out of prefill. An empty order id is left out
        // just as an absent one.
        QTest::newRow("no order id, empty prefill") << QVariant("") << QVariant() << QVariant()
                                                    << options("", "{}");
        QTest::newRow("empty order id") << QVariant() << QVariant("98765") << QVariant("")
                                        << options("", R"({"contact":"98765"})");
        QTest::newRow("e-mail only") << QVariant("a@b.in") << QVariant("") << QVariant("o")
                                     << options(R"("order_id":"o",)", R"({"email":"a@b.in"})");
    }
    void checkoutOptionsMap()
    {
        QFETCH(QVariant, email);
        QFETCH(QVariant, phone);
        QFETCH(QVariant, orderId);
        QFETCH(QString, expected);
        // An invalid QVariant becomes nullopt and "" becomes an empty string, so the rows tell
        // absent apart from empty.
        auto optional = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        const Json options = RazorpayService::checkoutOptions(QStringLiteral("5 Years Full Access"), optional(email),
                                                              optional(phone), 2450.0, optional(orderId));
        // Comparing the whole dump makes member order and every value count.
        QCOMPARE(toQ(options.dump()), expected);
    }

private:
    BackendTestEnv env;
};

QTEST_GUILESS_MAIN(RazorpayOrderTest)
#include "test_razorpay_order.moc"
