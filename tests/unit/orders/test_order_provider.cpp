// OrderProvider and its two backend operations against a loopback platform server: the orders list
// with its failure rules, and the payment verification body and outcomes.

#include "unit/curriculum/backend_test_env.h"
#include "support/platform_paths.h"

#include "models/order_model.h"
#include "listmodels/order_list_model.h"
#include "providers/catalog_provider.h"
#include "providers/order_provider.h"
#include "services/api_service.h"
#include "velcarion_app.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Builds a two-order reply. The first order fills every nested block and has a discounted_price
// below its price. The second has only a product name and price and a lowercase status. Several
// tests expect the ids in the sequence ORD-1, ORD-2.
Json twoOrders()
{
    return Json::parse(R"({"success": true, "orders": [
        {"orderId": "ORD-1", "orderStatus": "Shipped", "createdAt": "2024-03-05T20:15:00Z",
         "product": {"name": "Masterclass", "discounted_price": 2450, "price": 7250},
         "address": {"street": "12 MG Road", "city": "Pune", "pincode": "411001"},
         "shipment": {"courier": "DTDC", "awb": "AWB9"}},
        {"orderId": "ORD-2", "orderStatus": "pending", "product": {"name": "Book", "price": 499}}]})");
}

// Gathers each orderId in list order, so a QCOMPARE against a QStringList checks both which orders
// arrived and their sequence.
QStringList idsOf(const QList<OrderModel> &orders)
{
    QStringList ids;
    for (const OrderModel &order : orders)
        ids << order.orderId;
    return ids;
}

// Members of a JSON object in the order they were sent.
QStringList keysOf(const Json &object)
{
    // Walks the object through its iterator, so the keys come out in the order Json stores them.
    // verificationBody compares that order against an exact sequence.
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << toQ(it.key());
    return keys;
}

} // namespace

class OrderProviderTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void getUserOrdersAnswers_data();
    void getUserOrdersAnswers();
    void loadKeepsThePreviousListOnFailure();
    void loadTellsListenersAroundTheWork();

    void verificationBody_data();
    void verificationBody();
    void verificationOutcomes_data();
    void verificationOutcomes();
    void verificationThatSucceedsButReloadFails();
    void rootHoldsOneOfEach();

private:
    // Holds the loopback server reached through env.server, which answers with scripted replies
    // and records requests. init calls env.reset() before each test function.
    BackendTestEnv env;
};

void OrderProviderTest::init() { env.reset(); }

// Rows cover both sides of the accept/reject rules for the orders list. Each row gives the
// scripted reply, whether it succeeds, the ids expected on success and a key word of the error
// otherwise.
void OrderProviderTest::getUserOrdersAnswers_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("error"); // a part of the error text when not successful

    QTest::newRow("two orders in the sent order") << ScriptedAnswer::json(200, twoOrders()) << true
                                                  << QStringList{"ORD-1", "ORD-2"} << "";
    // A true success flag with no orders member, or with a null one, yields an empty list rather
    // than a failure.
    QTest::newRow("success without orders is an empty list")
        << ScriptedAnswer::json(200, Json::parse(R"({"success": true})")) << true << QStringList{} << "";
    QTest::newRow("null orders") << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orders": null})"))
                                 << true << QStringList{} << "";
    QTest::newRow("error text") << ScriptedAnswer::json(403, Json::parse(R"({"success": false, "error": "No access"})"))
                                << false << QStringList{} << "No access";
    QTest::newRow("no error text") << ScriptedAnswer::json(200, Json::parse(R"({"success": false})")) << false
                                   << QStringList{} << "Failed to load orders";
    // success must be the JSON boolean true. The string "true" fails with the generic text, as an
    // empty body does.
    QTest::newRow("success as text is not success")
        << ScriptedAnswer::json(200, Json::parse(R"({"success": "true", "orders": []})")) << false << QStringList{}
        << "Failed to load orders";
    QTest::newRow("empty body") << ScriptedAnswer::jsonText(200, "") << false << QStringList{}
                                << "Failed to load orders";
    // One badly typed field in any order rejects the whole reply, and the error names the field.
    // The valid order A is not returned either.
    QTest::newRow("numeric pincode fails the whole list")
        << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orders": [{"orderId": "A"},
               {"orderId": "B", "address": {"pincode": 411001}}]})"))
        << false << QStringList{} << "pincode";
    QTest::newRow("an order that is no map") << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orders": [3]})"))
                                             << false << QStringList{} << "map";
    // An error member that is not a string gives a message mentioning "error" instead of passing
    // the number through.
    QTest::newRow("error of the wrong type") << ScriptedAnswer::json(200, Json::parse(R"({"success": false, "error": 7})"))
                                             << false << QStringList{} << "error";
    // A 500 status gives a message containing the status code. The server's own text "hidden" must
    // not surface, which the test function checks for every failing row.
    QTest::newRow("server failure is the client's text")
        << ScriptedAnswer::json(500, Json::parse(R"({"success": false, "error": "hidden"})")) << false
        << QStringList{} << "500";
}

// Calls ApiService directly rather than through OrderProvider, so only the parse rules are under
// test. Success means data present and error absent; failure means the reverse.
void OrderProviderTest::getUserOrdersAnswers()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, success);
    QFETCH(QStringList, ids);
    QFETCH(QString, error);
    env.server.on("GET", ordersPath, answer);

    const ApiResponse<QList<OrderModel>> result = BackendTestEnv::wait(ApiService::instance().getUserOrders());
    QCOMPARE(result.success, success);
    if (success) {
        QVERIFY(result.data.has_value());
        QCOMPARE(idsOf(*result.data), ids);
        QVERIFY(!result.error.has_value());
    } else {
        QVERIFY(!result.data.has_value());
        QVERIFY2(result.error.value_or(QString()).contains(error), qPrintable(result.error.value_or("<none>")));
        // Dereferencing is reached only when an error exists, since QVERIFY2 above returns from
        // the test if it is missing.
        QVERIFY(!result.error->contains(QLatin1String("hidden")));
    }
    QCOMPARE(env.server.lastRequest().method, QByteArray("GET"));
}

void OrderProviderTest::loadKeepsThePreviousListOnFailure()
{
    OrderProvider provider;
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, twoOrders()));
    BackendTestEnv::wait(provider.loadOrders());
    QCOMPARE(idsOf(provider.orders()), (QStringList{"ORD-1", "ORD-2"}));
    QVERIFY(!provider.errorMessage().has_value());
    const OrderModel &first = provider.orders().first();
    // The Shipped status of ORD-1 gives step 2.
    QCOMPARE(first.currentStep(), 2);
    // product.price takes discounted_price (2450) over price (7250) when both are present.
    QCOMPARE(first.product.price, 2450.0);
    // formattedAddress joins street, city and pincode with ", ".
    QCOMPARE(first.address.formattedAddress(), QStringLiteral("12 MG Road, Pune, 411001"));
    // orderDate turns the ISO createdAt into a day/month/year string with two-digit day and month.
    QCOMPARE(first.orderDate(), QStringLiteral("05/03/2024"));

    // The only order has a numeric mobile, so parsing fails and so does the whole load.
    env.server.on("GET", ordersPath,
                  ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orders": [{"address": {"mobile": 98}}]})")));
    BackendTestEnv::wait(provider.loadOrders());
    // A failed load leaves the previous two orders in place. It sets errorMessage naming the bad
    // field and still clears isLoading.
    QCOMPARE(idsOf(provider.orders()), (QStringList{"ORD-1", "ORD-2"}));
    QVERIFY(provider.errorMessage().value_or(QString()).contains(QLatin1String("mobile")));
    QVERIFY(!provider.isLoading());

    // The next good load clears the error and replaces the list whole.
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true, "orders": []})")));
    BackendTestEnv::wait(provider.loadOrders());
    QVERIFY(provider.orders().isEmpty());
    QVERIFY(!provider.errorMessage().has_value());
    // orderModel's row count follows provider.orders(), so an empty list gives 0 rows.
    QCOMPARE(provider.orderModel()->count(), 0);
}

void OrderProviderTest::loadTellsListenersAroundTheWork()
{
    OrderProvider provider;
    QList<bool> loadingWhenTold;
    // Records isLoading at every changed emission. Exactly two are expected: one as loading starts
    // and one when it ends.
    connect(&provider, &OrderProvider::changed, this, [&] { loadingWhenTold << provider.isLoading(); });
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, twoOrders()));
    auto task = provider.loadOrders();
    // The first emission happens inside loadOrders itself, before the task is awaited, with
    // isLoading already true.
    QCOMPARE(loadingWhenTold, (QList<bool>{true})); // before the request leaves
    BackendTestEnv::wait(std::move(task));
    QCOMPARE(loadingWhenTold, (QList<bool>{true, false}));
    // The view's model holds the loaded list.
    const OrderListModel *forView = provider.orderModel();
    // The tester checks the list model against Qt's model rules, both on construction and on the
    // model's later signals, until the end of scope.
    QAbstractItemModelTester tester(provider.orderModel());
    QCOMPARE(forView->count(), 2);
    // Row 1 is ORD-2. OrderRole yields the whole OrderModel in a QVariant, while OrderStatusRole
    // yields only its status string.
    QCOMPARE(forView->index(1).data(OrderListModel::OrderRole).value<OrderModel>().orderStatus, QStringLiteral("pending"));
    QCOMPARE(forView->index(1).data(OrderListModel::OrderStatusRole).toString(), QStringLiteral("pending"));
}

// amountText checks the raw request bytes, because parsing the JSON would hide whether an amount
// went out as 2450 or 2450.0.
void OrderProviderTest::verificationBody_data()
{
    QTest::addColumn<bool>("gatewayValues");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QByteArray>("amountText");
    // Whole-rupee amounts must still be sent with a decimal point, and 1800.5 keeps its fraction.
    QTest::newRow("with gateway values") << true << 2450.0 << QByteArray("\"amount\":2450.0");
    QTest::newRow("without gateway values") << false << 999.0 << QByteArray("\"amount\":999.0");
    QTest::newRow("fractional amount") << true << 1800.5 << QByteArray("\"amount\":1800.5");
}

void OrderProviderTest::verificationBody()
{
    QFETCH(bool, gatewayValues);
    QFETCH(double, amount);
    QFETCH(QByteArray, amountText);
    // Both routes are scripted because a successful verification is followed by an orders reload.
    env.server.on("POST", verifyOrderPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true})")));
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, twoOrders()));

    OrderProvider provider;
    const Json customer = Json::parse(R"({"name": "Asha", "email": "asha@example.com", "mobile": ""})");
    // before and after bracket the call, so the millisecond stamps inside generated ids can be
    // bounded.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const bool ok = BackendTestEnv::wait(provider.purchaseProduct(
        customer, QStringLiteral("Extend Masterclass Validity - 5 Years"),
        gatewayValues ? std::optional<QString>("order_abc") : std::nullopt,
        gatewayValues ? std::optional<QString>("pay_abc") : std::nullopt,
        gatewayValues ? std::optional<QString>("sig_abc") : std::nullopt, amount, 5));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(ok);

    const QList<HttpServerRequest> sent = env.server.requestsTo(verifyOrderPath);
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.first().body.contains(amountText), sent.first().body.constData());
    QVERIFY(sent.first().headers.value("content-type").startsWith("application/json"));
    const Json body = Json::parse(sent.first().body.toStdString());
    // The body has exactly nine members in this order: the three gateway fields first and
    // customerDetails last.
    QCOMPARE(keysOf(body), (QStringList{"razorpay_order_id", "razorpay_payment_id", "razorpay_signature", "productSlug",
                                        "productName", "productId", "yearsExtended", "amount", "customerDetails"}));
    // productSlug and productId are fixed values, not arguments, while yearsExtended comes from
    // the last argument (5).
    QCOMPARE(body["productSlug"], Json("buy-velcarion-program-the-full-equity-trading-video-series"));
    QCOMPARE(body["productName"], Json("Extend Masterclass Validity - 5 Years"));
    // productId and yearsExtended must be JSON integers, while amount must be a float even for
    // 999.0.
    QVERIFY(body["productId"].is_number_integer() && body["productId"] == 2);
    QVERIFY(body["yearsExtended"].is_number_integer() && body["yearsExtended"] == 5);
    QVERIFY(body["amount"].is_number_float());
    // customerDetails is forwarded unchanged. Comparing the dumps also checks member order and the
    // empty mobile.
    QCOMPARE(body["customerDetails"].dump(), customer.dump());

    if (gatewayValues) {
        QCOMPARE(body["razorpay_order_id"], Json("order_abc"));
        QCOMPARE(body["razorpay_payment_id"], Json("pay_abc"));
        QCOMPARE(body["razorpay_signature"], Json("sig_abc"));
    } else {
        // stampOf returns the number after the prefix, so "order_inapp_123" gives 123. It returns
        // -1 if the prefix is missing or the rest is not a number, which fails the range checks
        // below.
        auto stampOf = [&](const char *key, const QString &prefix) {
            const QString value = toQ(body[key].get<std::string>());
            if (!value.startsWith(prefix))
                return qint64(-1);
            bool number = false;
            const qint64 ms = value.mid(prefix.size()).toLongLong(&number);
            return number ? ms : qint64(-1);
        };
        const qint64 orderStamp = stampOf("razorpay_order_id", QStringLiteral("order_inapp_"));
        const qint64 payStamp = stampOf("razorpay_payment_id", QStringLiteral("pay_inapp_"));
        // The order id is stamped within the call window. The payment stamp is no earlier than the
        // order stamp and no later than the window's end.
        QVERIFY(orderStamp >= before && orderStamp <= after);
        QVERIFY(payStamp >= orderStamp && payStamp <= after);
        // Without a gateway signature, the fixed text sig_verified is sent.
        QCOMPARE(body["razorpay_signature"], Json("sig_verified"));
    }

    // The verification reloads the orders.
    QCOMPARE(env.server.requestsTo(ordersPath).size(), 1);
    // The reload replaced the provider's list and left isLoading false.
    QCOMPARE(idsOf(provider.orders()), (QStringList{"ORD-1", "ORD-2"}));
    QVERIFY(!provider.isLoading());
}

void OrderProviderTest::verificationOutcomes_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<int>("outcome"); // VerificationOutcome: only a refusal for good lets a kept payment go
    QTest::addColumn<QString>("error"); // a part of errorMessage; "" = none

    using O = VerificationOutcome;
    // Only a success reply is Verified.
    QTest::newRow("success") << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "message": "ok"})"))
                             << int(O::Verified) << "";
    // A 400 or 409 carrying an error text counts as Refused, and the server's text becomes the
    // error.
    QTest::newRow("refused with text")
        << ScriptedAnswer::json(400, Json::parse(R"({"success": false, "error": "Signature mismatch"})"))
        << int(O::Refused) << "Signature mismatch";
    QTest::newRow("refused as a conflict")
        << ScriptedAnswer::json(409, Json::parse(R"({"success": false, "error": "Already verified"})"))
        << int(O::Refused) << "Already verified";
    // A 404 page that is not JSON is still Refused, with an error about expecting a JSON object.
    QTest::newRow("refused with a page that is no JSON") << ScriptedAnswer::text(404, "<h1>Not found</h1>")
                                                         << int(O::Refused) << "JSON object";
    // A 200 reply with success false and no error text is NoAnswer with the generic message, not
    // Refused.
    QTest::newRow("refused without text") << ScriptedAnswer::json(200, Json::parse(R"({"success": false})"))
                                          << int(O::NoAnswer) << "Payment verification failed";
    QTest::newRow("answer that is no map") << ScriptedAnswer::json(200, Json::parse(R"(["ok"])")) << int(O::NoAnswer)
                                           << "JSON object";
    QTest::newRow("text answer") << ScriptedAnswer::text(200, "verified") << int(O::NoAnswer) << "JSON object";
    // 401, 408 and 429 replies are NoAnswer even though the server answered. The 401 row keeps the
    // server's text.
    QTest::newRow("no session")
        << ScriptedAnswer::json(401, Json::parse(R"({"success": false, "error": "Unauthorized"})")) << int(O::NoAnswer)
        << "Unauthorized";
    QTest::newRow("request time-out") << ScriptedAnswer::json(408, Json::parse(R"({"success": false})"))
                                      << int(O::NoAnswer) << "Payment verification failed";
    QTest::newRow("too many requests") << ScriptedAnswer::json(429, Json::parse(R"({"success": false})"))
                                       << int(O::NoAnswer) << "Payment verification failed";
    // A 502 reply with an empty object gives an error containing the status code.
    QTest::newRow("server failure") << ScriptedAnswer::json(502, Json::object()) << int(O::NoAnswer) << "502";
    // An empty expected text matches any message, since every string contains "". The hang-up row
    // therefore checks only that some error is set.
    QTest::newRow("connection closed unanswered") << ScriptedAnswer::hangUp() << int(O::NoAnswer) << "";
}

void OrderProviderTest::verificationOutcomes()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(int, outcome);
    QFETCH(QString, error);
    env.server.on("POST", verifyOrderPath, answer);
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, twoOrders()));

    OrderProvider provider;
    QSignalSpy told(&provider, &OrderProvider::changed);
    // Verifies with an empty customer, product name P and no gateway values, so the generated ids
    // are used.
    const VerificationResult result = BackendTestEnv::wait(provider.verifyPurchase(
        Json::object(), QStringLiteral("P"), std::nullopt, std::nullopt, std::nullopt, 2450.0, 5));
    QCOMPARE(int(result.outcome), outcome);
    const bool verified = result.outcome == VerificationOutcome::Verified;
    QVERIFY(!provider.isLoading());
    if (verified) {
        QVERIFY(!provider.errorMessage().has_value());
    } else {
        QVERIFY(provider.errorMessage().has_value());
        // The returned error equals provider.errorMessage, so the caller and the views show the
        // same text.
        QCOMPARE(result.error, *provider.errorMessage());
        QVERIFY2(provider.errorMessage()->contains(error), qPrintable(*provider.errorMessage()));
    }
    // Only a verified payment reloads the orders.
    QCOMPARE(env.server.requestsTo(ordersPath).size(), verified ? 1 : 0);
    // At least two changed signals fire around the loading flag, whatever the outcome.
    QVERIFY(told.size() >= 2);

    // purchaseProduct gives true for a verified payment only.
    env.server.on("POST", verifyOrderPath, answer);
    // purchaseProduct gives true for Verified and false for both Refused and NoAnswer. The POST
    // route is scripted again before this second request.
    QCOMPARE(BackendTestEnv::wait(provider.purchaseProduct(Json::object(), QStringLiteral("P"), std::nullopt,
                                                           std::nullopt, std::nullopt, 2450.0, 5)),
             verified);
}

void OrderProviderTest::verificationThatSucceedsButReloadFails()
{
    env.server.on("POST", verifyOrderPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true})")));
    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, Json::parse(R"({"success": false, "error": "Later"})")));
    OrderProvider provider;
    const bool ok = BackendTestEnv::wait(provider.purchaseProduct(Json::object(), QStringLiteral("P"),
                                                                  QStringLiteral("o"), QStringLiteral("p"),
                                                                  QStringLiteral("s"), 999.0, 1));
    // The purchase reports true from the verification alone. The failed reload does not turn it
    // false, but the server's text "Later" lands in errorMessage.
    QVERIFY(ok);
    QCOMPARE(provider.errorMessage().value_or(QString()), QStringLiteral("Later"));
    QVERIFY(!provider.isLoading());
}

void OrderProviderTest::rootHoldsOneOfEach()
{
    // Builds the app object with no parent so the test owns it on the stack.
    VelcarionApp app(nullptr);
    // Providers are created on first read: neither exists before its accessor is called.
    QVERIFY(!app.hasHolder(VelcarionApp::Slot::Catalog));
    QVERIFY(!app.hasHolder(VelcarionApp::Slot::Orders));

    CatalogProvider *catalog = app.catalogProvider();
    QVERIFY(catalog);
    QVERIFY(app.hasHolder(VelcarionApp::Slot::Catalog));
    QVERIFY(!app.hasHolder(VelcarionApp::Slot::Orders)); // each on its own first read
    // Repeat reads return the same pointer. The app is each provider's QObject parent, so it
    // deletes them.
    QCOMPARE(app.catalogProvider(), catalog);
    QCOMPARE(catalog->parent(), &app);

    OrderProvider *orders = app.orderProvider();
    QVERIFY(orders);
    QCOMPARE(app.orderProvider(), orders);
    QCOMPARE(orders->parent(), &app);
    // What views read is the same holder.
    QCOMPARE(app.property("orderProvider").value<OrderProvider *>(), orders);
    QCOMPARE(app.property("catalogProvider").value<CatalogProvider *>(), catalog);

    env.server.on("GET", ordersPath, ScriptedAnswer::json(200, twoOrders()));
    // Loading through the accessor changes the same object read afterwards.
    BackendTestEnv::wait(app.orderProvider()->loadOrders());
    QCOMPARE(idsOf(app.orderProvider()->orders()), (QStringList{"ORD-1", "ORD-2"}));
}

QTEST_GUILESS_MAIN(OrderProviderTest)
#include "test_order_provider.moc"
