// The desktop checkout end to end. The test plays the desktop: it answers the URL-opening channel,
// and plays the browser: it fetches the served page over loopback, runs the page's own script in a
// JavaScript engine against a stand-in gateway, and posts what that script posts.

#include "support/log_capture.h"
#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "platform/checkout_component.h"
#include "services/razorpay_service.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/test_preferences.h"

#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;

namespace {

// This URL is set as the checkout script setting in initTestCase. The served page must name it in
// a script src, HTML-escaped, so its '&' appears as '&amp;'.
const QString scriptUrl = QStringLiteral("https://checkout.gateway.example/v1/checkout.js?v=1&x=2");

// Holds what one request brought back: the status, the body, and the two response headers the page
// tests compare. An absent header reads as empty bytes.
struct Fetched {
    int status = 0; // 0: no answer (connection refused or dropped)
    QByteArray body;
    QByteArray referrerPolicy;
    QByteArray cacheControl;
};

// What the browser does: one request over loopback, waited for.
Fetched fetch(const QByteArray &method, const QUrl &url, const QByteArray &body = {})
{
    // The manager is created on the first call and kept for the process, so every fetch in every
    // test goes through it.
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    QNetworkRequest request(url);
    // Only a request with a body is marked as JSON; GETs and bodiless requests carry no content
    // type.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // sendCustomRequest sends the verb as given, so GET and POST share one path and the server
    // sees exactly the verb the test names.
    QNetworkReply *reply = manager->sendCustomRequest(request, method, body);
    // qWaitFor keeps the event loop turning, which the in-process server needs in order to answer.
    // After 5 seconds the reply is aborted and ends without a status.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        reply->abort();
    Fetched fetched;
    // With no HTTP answer there is no status attribute, and toInt of the empty variant gives the 0
    // that Fetched::status describes.
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.referrerPolicy = reply->rawHeader("Referrer-Policy");
    fetched.cacheControl = reply->rawHeader("Cache-Control");
    // The reply is freed once control returns to the event loop, after its body and headers have
    // been copied out.
    reply->deleteLater();
    return fetched;
}

// Outcomes are posted under the page's own path, e.g. a page at /checkout/<token> takes its
// outcomes at /checkout/<token>/outcome.
QUrl outcomeUrl(const QString &pageUrl) { return QUrl(pageUrl + QStringLiteral("/outcome")); }

// Serializes a JSON value as compact text, e.g. {{"event", "dismissed"}} becomes
// {"event":"dismissed"}, the same body the page's script would post.
QByteArray outcome(const Json &value) { return QByteArray::fromStdString(value.dump()); }

// Everything the caller's handlers received.
struct Received {
    QList<PaymentSuccessResponse> successes;
    QList<PaymentFailureResponse> failures;
    // Counts deliveries of either kind. Tests compare it after a short wait to show that no second
    // delivery arrived.
    int total() const { return int(successes.size() + failures.size()); }
};

using velcarion::test::LogCapture;
using velcarion::test::awaitTask;

// The stand-in gateway and the few browser objects the page's script touches.
const char *browserStandIn = R"JS(
var posts = [];
var elements = {};
var document = { getElementById: function (id) {
  return elements[id] || (elements[id] = { id: id, hidden: false, textContent: '' }); } };
function fetch(url, init) {
  if (!init || !init.method || init.method === 'GET') { gets.push(url); return Promise.resolve({ ok: true }); }
  posts.push({ url: url, method: init.method, type: init.headers['Content-Type'], body: init.body });
  return Promise.resolve({ ok: true });
}
var gets = [];
var window = { listeners: {}, addEventListener: function (type, handler) { this.listeners[type] = handler; } };
function Blob(parts, options) { this.text = parts.join(''); this.type = options.type; }
var navigator = { sendBeacon: function (url, blob) {
  posts.push({ url: url, method: 'POST', type: blob.type, body: blob.text });
  return true; } };
var gateway = null;
function Razorpay(options) {
  gateway = this; this.options = options; this.listeners = {}; this.opened = 0;
}
Razorpay.prototype.on = function (event, handler) { this.listeners[event] = handler; };
Razorpay.prototype.open = function () { this.opened += 1; };
)JS";

} // namespace

// Each test starts a checkout through the service, which asks the URL-opening channel to open the
// page. installLauncher's handler records that URL in m_launched. The test then acts as the
// browser: it fetches the page and posts outcomes to it over loopback.
class CheckoutFlowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. Preferences live under m_dir, and the script URL and gateway key
    // are overridden so that later checks can find them in the page.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        test::installTestPreferences(m_dir, QStringLiteral("dev_linux_checkout_tests"));
        // Settings::get gives a copy here; the changed values reach the checkout only through
        // Settings::override.
        SettingsValues values = Settings::get();
        values.checkoutScriptUrl = scriptUrl;
        values.razorpayKeyId = QStringLiteral("rzp_live_TestKey0000001");
        Settings::override(values);
    }

    // Runs before each test. Data-driven tests change m_launchAnswer, so it is reset and the
    // handler is installed again, since cleanup removed it.
    void init()
    {
        m_launched.clear();
        m_launchAnswer = LaunchAnswer::Opened;
        installLauncher();
        CheckoutComponent::setTimeLimitMs(0); // the default
    }

    // Removes the URL handler after each test, so its lambda, which captures this, is not left on
    // the shared messenger.
    void cleanup() { BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::urlLauncher), nullptr); }

    void pageIsServedWithTheOptions()
    {
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("5 Years Full Access"), 2450.0, QStringLiteral("order_77"));
        // The launch goes through the channel asynchronously, so the test waits for the URL rather
        // than reading m_launched at once.
        QTRY_COMPARE(m_launched.size(), 1);
        const QUrl url(m_launched.first());
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(url.port() > 0);
        // The page path carries the token: at least 40 letters, digits, '_' or '-' after
        // /checkout/.
        QVERIFY2(QRegularExpression(QStringLiteral("^/checkout/[A-Za-z0-9_-]{40,}$")).match(url.path()).hasMatch(),
                 qPrintable(url.path()));

        const Fetched page = fetch("GET", url);
        QCOMPARE(page.status, 200);
        // no-referrer keeps browsers from sending the page URL, token included, as the Referer of
        // requests the page makes; no-store keeps the page out of caches.
        QCOMPARE(page.referrerPolicy, QByteArray("no-referrer"));
        QCOMPARE(page.cacheControl, QByteArray("no-store"));
        // toHtmlEscaped is applied to the expected text too, so only an escaped URL in the tag
        // matches.
        QVERIFY(page.body.contains(QByteArray("<script src=\"") + scriptUrl.toHtmlEscaped().toUtf8() + "\""));

        // start() in the page builds the gateway object. Its options property is the object the
        // page passed to the gateway's constructor, read back here as JSON.
        const QJsonObject options = runPage(page.body, QStringLiteral("start();"))
                                        .property(QStringLiteral("options")).toVariant().toJsonObject();
        QCOMPARE(options.value(QStringLiteral("key")).toString(), QStringLiteral("rzp_live_TestKey0000001"));
        // The amount is sent in hundredths: 2450.0 becomes 245000.
        QCOMPARE(options.value(QStringLiteral("amount")).toInteger(), 245000);
        QCOMPARE(options.value(QStringLiteral("order_id")).toString(), QStringLiteral("order_77"));
        QCOMPARE(options.value(QStringLiteral("description")).toString(), QStringLiteral("5 Years Full Access"));
        // The email comes from start, which passes the same address for every checkout.
        QCOMPARE(options.value(QStringLiteral("prefill")).toObject().value(QStringLiteral("email")).toString(),
                 QStringLiteral("student@example.com"));
        QCOMPARE(received.total(), 0); // nothing happens until the page reports
        service.dispose();
    }

    void textInTheOptionsCannotBreakOutOfThePage()
    {
        RazorpayService service;
        Received received;
        // The text holds a closing script tag, an ampersand, quotes and U+2028, each of which
        // could end or break an inline script or string literal if written out raw.
        const QString description = QStringLiteral("5 Years </script><script>alert(1)</script> & \"more\" \u2028");
        start(service, received, description, 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        const Fetched page = fetch("GET", QUrl(m_launched.first()));
        QCOMPARE(page.status, 200);
        // The injected tag must not appear in the page as written.
        QVERIFY(!page.body.contains("<script>alert"));
        QCOMPARE(page.body.count("</script>"), 2); // the page's own two script elements
        const QJSValue gateway = runPage(page.body, QStringLiteral("start();"));
        // Whatever escaping the page uses, its script must read the exact original text back.
        QCOMPARE(gateway.property(QStringLiteral("options")).property(QStringLiteral("description")).toString(),
                 description);
        // A checkout started without an order id leaves order_id out of the options entirely,
        // neither null nor empty.
        QVERIFY(gateway.property(QStringLiteral("options")).property(QStringLiteral("order_id")).isUndefined());
        service.dispose();
    }

    void outcomesReachTheHandlers_data()
    {
        QTest::addColumn<QString>("browser"); // what happens in the page, as script
        QTest::addColumn<int>("opened");      // how often the gateway's checkout was opened
        QTest::addColumn<QString>("expected"); // "success:<payment>/<order>/<signature>" or "error:<code>:<message part>"

        // Each row's script runs after the page's own script. gateway, document and window are the
        // objects defined in browserStandIn.
        QTest::newRow("paid") << "start(); gateway.options.handler({razorpay_payment_id: 'pay_1', "
                                 "razorpay_order_id: 'order_1', razorpay_signature: 'sig_1'});"
                              << 1 << "success:pay_1/order_1/sig_1";
        // The missing order id and signature arrive as absent, and the comparison in
        // outcomesReachTheHandlers shows them as null.
        QTest::newRow("paid without order id") << "start(); gateway.options.handler({razorpay_payment_id: 'pay_2'});"
                                               << 1 << "success:pay_2/null/null";
        QTest::newRow("closed by the payer") << "start(); gateway.options.modal.ondismiss();" << 1
                                             << "error:2:The payment was cancelled";
        QTest::newRow("cancelled on the page") << "start(); document.getElementById('cancel').onclick();" << 1
                                               << "error:2:The payment was cancelled";
        // A decline alone does not report. The dismissal after it does, with code 100 and the
        // decline's description in place of the cancel message.
        QTest::newRow("declined then closed")
            << "start(); gateway.listeners['payment.failed']({error: {code: 'BAD_REQUEST_ERROR', "
               "description: 'Your card was declined'}}); gateway.options.modal.ondismiss();"
            << 1 << "error:100:Your card was declined";
        // Retry opens the gateway a second time, hence the count of 2. The earlier decline is not
        // reported, because the payment that follows ends the checkout.
        QTest::newRow("declined, retried, paid")
            << "start(); gateway.listeners['payment.failed']({error: {description: 'Declined'}});"
               "document.getElementById('retry').onclick();"
               "gateway.options.handler({razorpay_payment_id: 'pay_3', razorpay_order_id: 'o3', razorpay_signature: 's3'});"
            << 2 << "success:pay_3/o3/s3";
        // When the gateway script never loaded or defines nothing, no gateway is opened and the
        // report carries code 0.
        QTest::newRow("gateway script did not load") << "scriptFailed();" << 0 << "error:0:could not be loaded";
        QTest::newRow("gateway script defines nothing") << "Razorpay = undefined; start();" << 0
                                                        << "error:0:could not be loaded";
        // A constructor that throws gives code 1 and the thrown message.
        QTest::newRow("gateway refuses the options")
            << "Razorpay = function () { throw new Error('No key passed'); }; start();" << 0
            << "error:1:No key passed";
        // pagehide is the handler the page registered on window; leaving the page counts as a
        // cancellation.
        QTest::newRow("tab closed") << "start(); window.listeners.pagehide();" << 1
                                    << "error:2:The payment was cancelled";
        QTest::newRow("tab closed after paying")
            << "start(); gateway.options.handler({razorpay_payment_id: 'pay_5'}); window.listeners.pagehide();"
            << 1 << "success:pay_5/null/null";
        // Only a page's first report counts: a later dismissal or pagehide does not turn a payment
        // into a failure.
        QTest::newRow("only the first report counts")
            << "start(); gateway.options.handler({razorpay_payment_id: 'pay_4'}); gateway.options.modal.ondismiss();"
            << 1 << "success:pay_4/null/null";
    }
    // Every row goes the same way. The page is fetched and its script run with the row's scenario,
    // exactly one post must come out, and the test then sends that post to the server itself, as a
    // browser would.
    void outcomesReachTheHandlers()
    {
        QFETCH(QString, browser);
        QFETCH(int, opened);
        QFETCH(QString, expected);

        LogCapture log;
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("1 Years Full Access"), 999.0, QStringLiteral("order_1"));
        QTRY_COMPARE(m_launched.size(), 1);
        const Fetched page = fetch("GET", QUrl(m_launched.first()));
        QCOMPARE(page.status, 200);

        QJSEngine engine;
        // Uses its own engine, not runPage's shared one, so posts can still be read from the same
        // global object afterwards.
        const QJSValue gateway = runPage(page.body, browser, &engine);
        // In rows with 0 the gateway constructor never ran, so gateway is still null and has no
        // count to compare.
        if (opened > 0)
            QCOMPARE(gateway.property(QStringLiteral("opened")).toInt(), opened);
        const QJSValue posts = engine.globalObject().property(QStringLiteral("posts"));
        // Both fetch and navigator.sendBeacon push onto posts, so one entry means one report
        // whichever way the page sent it, even when the scenario holds two events.
        QCOMPARE(posts.property(QStringLiteral("length")).toInt(), 1);
        const QJSValue post = posts.property(0);
        QCOMPARE(post.property(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(post.property(QStringLiteral("type")).toString(), QStringLiteral("application/json"));

        // The browser posts what the page's script sent, to the address it named.
        const QUrl target = QUrl(m_launched.first()).resolved(QUrl(post.property(QStringLiteral("url")).toString()));
        // The post's URL is resolved against the page's, so a relative address reaches the same
        // server and token.
        const Fetched answer = fetch("POST", target, post.property(QStringLiteral("body")).toString().toUtf8());
        QCOMPARE(answer.status, 200);
        // Delivery to the handlers may come after the answer, so the test waits for it.
        QTRY_COMPARE(received.total(), 1);

        if (expected.startsWith(QLatin1String("success:"))) {
            QCOMPARE(received.successes.size(), 1);
            const PaymentSuccessResponse &s = received.successes.first();
            // Absent fields print as null, giving the same form as the row's expected text.
            QCOMPARE(QStringLiteral("success:%1/%2/%3")
                         .arg(s.paymentId.value_or("null"), s.orderId.value_or("null"), s.signature.value_or("null")),
                     expected);
            // The service logs each delivered payment. Every success row gives a payment id, so
            // paymentId is set here.
            QVERIFY(log.lines().contains(QStringLiteral("[Razorpay] Payment Success: ") + *s.paymentId));
        } else {
            QCOMPARE(received.failures.size(), 1);
            const PaymentFailureResponse &f = received.failures.first();
            // For example, error:100:Your card was declined splits into error, 100 and the message
            // part, so a message part must not itself contain a colon.
            const QStringList parts = expected.split(QLatin1Char(':'));
            QCOMPARE(f.code.value_or(-1), parts.at(1).toInt());
            QVERIFY2(f.message.value_or(QString()).contains(parts.at(2)), qPrintable(f.message.value_or("<none>")));
            // The failure is logged with its code and full message, so both must be set for this
            // line.
            QVERIFY(log.lines().contains(QStringLiteral("[Razorpay] Payment Error: %1 - %2")
                                             .arg(*f.code)
                                             .arg(*f.message)));
        }
        // A short wait, then a recount: a second report from the same page would show up as a
        // total of 2.
        QTest::qWait(20);
        QCOMPARE(received.total(), 1);
        service.dispose();
    }

    // Only the exact token reaches the checkout. After a payment, the checkout takes nothing but
    // further payments until one of them is verified.
    void wrongOrRepeatedTokenIsRefused()
    {
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        const QString pageUrl = m_launched.first();
        const QUrl url(pageUrl);
        QString wrong = pageUrl;
        // Flips the last character so the token differs in one place: a final A becomes B, and any
        // other ending becomes A.
        wrong[wrong.size() - 1] = wrong.endsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A');
        const QByteArray paid = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_1"}});

        // A wrong token is refused for both the page and its outcome.
        QCOMPARE(fetch("GET", QUrl(wrong)).status, 403);
        QCOMPARE(fetch("POST", outcomeUrl(wrong), paid).status, 403);
        // An empty token is not found at all: the answer is 404, not 403.
        QCOMPARE(fetch("POST", url.resolved(QUrl(QStringLiteral("/checkout//outcome"))), paid).status, 404);
        // The outcome path takes only POST.
        QCOMPARE(fetch("GET", outcomeUrl(pageUrl)).status, 405);
        QTest::qWait(20);
        // None of the refused requests delivered anything.
        QCOMPARE(received.total(), 0);

        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 200);
        QTRY_COMPARE(received.successes.size(), 1);

        // After a payment the page is not served again and only payments are taken: a refused one
        // may have been forged, and the page's real one must still arrive ...
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), outcome({{"event", "dismissed"}})).status, 403);
        // After the payment, the page itself is refused as well.
        QCOMPARE(fetch("GET", url).status, 403);
        const QByteArray real = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_2"}});
        // A second payment is still taken and delivered.
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), real).status, 200);
        QTRY_COMPARE(received.successes.size(), 2);
        QCOMPARE(received.successes.last().paymentId.value_or(QString()), QStringLiteral("pay_2"));

        // ... until one of its payments is verified: then the checkout has ended.
        CheckoutComponent::paymentVerified(QStringLiteral("pay_2"));
        // Once pay_2 is verified, even the first payment's body is refused.
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 403);
        QTest::qWait(20);
        // The two deliveries are the two accepted payments.
        QCOMPARE(received.total(), 2);
        service.dispose();
    }

    // Each body must be refused with 400: text that is not JSON, no event, an unknown event, a
    // payment id of the wrong type, and a list instead of an object.
    void malformedOutcomeLeavesTheCheckoutOpen_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("event=success");
        QTest::newRow("no event") << QByteArray(R"({"razorpay_payment_id": "p"})");
        QTest::newRow("unknown event") << QByteArray(R"({"event": "refund"})");
        QTest::newRow("payment id of the wrong type") << QByteArray(R"({"event": "success", "razorpay_payment_id": 5})");
        QTest::newRow("list") << QByteArray(R"(["success"])");
    }
    // A refused body must not end the checkout: a valid dismissal sent afterwards is still
    // accepted and reaches the failure handler.
    void malformedOutcomeLeavesTheCheckoutOpen()
    {
        QFETCH(QByteArray, body);
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), body).status, 400);
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), outcome({{"event", "dismissed"}})).status, 200);
        QTRY_COMPARE(received.failures.size(), 1);
        // One delivery in all: the malformed body gave none.
        QCOMPARE(received.total(), 1);
        service.dispose();
    }

    // An external wallet choice is only logged, with the wallet's name; neither handler is called.
    void externalWalletCallsNeitherHandler()
    {
        LogCapture log;
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), outcome({{"event", "external_wallet"}, {"wallet", "paytm"}}))
                     .status,
                 200);
        // The log line may appear after the post is answered, so the test waits for it.
        QTRY_VERIFY(log.lines().contains(QStringLiteral("[Razorpay] External Wallet: paytm")));
        QTest::qWait(20);
        QCOMPARE(received.total(), 0);
        service.dispose();
    }

    // These rows cover the ways the URL opener can fail: it answers false, answers with an error,
    // or is not there at all.
    void browserThatCannotBeOpenedEndsInAnError_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("refused") << int(LaunchAnswer::Refused);
        QTest::newRow("failed") << int(LaunchAnswer::Failed);
        QTest::newRow("no URL opener") << int(LaunchAnswer::NoHandler);
    }
    void browserThatCannotBeOpenedEndsInAnError()
    {
        QFETCH(int, answer);
        // init installed the handler for Opened. Installing again applies the row's answer, and
        // for NoHandler removes the handler.
        m_launchAnswer = LaunchAnswer(answer);
        installLauncher();
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(received.failures.size(), 1);
        // Every way of failing to open gives the same code and message, and no success.
        QCOMPARE(received.failures.first().code.value_or(-1), int(CheckoutComponent::UnknownError));
        QCOMPARE(received.failures.first().message.value_or(QString()),
                 QStringLiteral("The payment page could not be opened in your browser"));
        QCOMPARE(received.successes.size(), 0);
        service.dispose();
    }

    // The time limit ends a checkout whose page never reports.
    void abandonedCheckoutEndsInAnError()
    {
        // A limit of 300 ms is reported as 1 second in the message; the 4000 ms limit in
        // pageLeftAndLoadedAgain is reported as 4 seconds.
        CheckoutComponent::setTimeLimitMs(300);
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        const QString pageUrl = m_launched.first();
        QTRY_COMPARE(received.failures.size(), 1);
        // An expired checkout is reported as a cancellation, not as an unknown error.
        QCOMPARE(received.failures.first().code.value_or(-1), int(CheckoutComponent::PaymentCancelled));
        QCOMPARE(received.failures.first().message.value_or(QString()),
                 QStringLiteral("No payment result arrived within 1 second; the checkout was closed"));

        // The page is gone, and a late cancellation tells nobody twice.
        QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 403);
        // A dismissal after the time limit is refused, and nothing is delivered a second time.
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), outcome({{"event", "dismissed"}})).status, 403);
        QTest::qWait(20);
        QCOMPARE(received.total(), 1);
        service.dispose();
    }

    void paymentThatGoesThroughLateIsStillDelivered()
    {
        // Money taken after the time limit must still reach verification.
        CheckoutComponent::setTimeLimitMs(100);
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        // The time limit fires first, before any payment has been made.
        QTRY_COMPARE(received.failures.size(), 1);
        const QByteArray paid = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_late"}});
        // The late payment is still taken and reaches the success handler.
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), paid).status, 200);
        QTRY_COMPARE(received.successes.size(), 1);
        QCOMPARE(received.successes.first().paymentId.value_or(QString()), QStringLiteral("pay_late"));
        CheckoutComponent::paymentVerified(QStringLiteral("pay_late"));
        // Verification ends the checkout: the same payment posted again is refused.
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), paid).status, 403);
        service.dispose();
    }

    void paymentAfterTheCheckoutEndedIsStillTaken_data()
    {
        QTest::addColumn<QByteArray>("ending"); // what the page posts; empty: Cancel in the app
        // The page can end the checkout by closing, by a decline followed by giving up, or by a
        // left beacon. The empty row ends it from the app with cancelCheckout.
        QTest::newRow("closed in the page") << QByteArray(R"({"event":"dismissed"})");
        QTest::newRow("declined, then given up") << QByteArray(R"({"event":"failed","description":"Declined"})");
        QTest::newRow("page left") << QByteArray(R"({"event":"left","load":1})");
        QTest::newRow("cancelled in the app") << QByteArray();
    }
    // Whatever ended the checkout, its page is no longer served. A payment from a tab that already
    // had the page open is still delivered until it is verified.
    void paymentAfterTheCheckoutEndedIsStillTaken()
    {
        QFETCH(QByteArray, ending);
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, QStringLiteral("order_9"));
        QTRY_COMPARE(m_launched.size(), 1);
        const QString pageUrl = m_launched.first();
        QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 200); // loaded in a tab that stays open
        // An empty ending cancels through the service; the other endings are posted as the page
        // would post them.
        if (ending.isEmpty())
            service.cancelCheckout();
        else
            QCOMPARE(fetch("POST", outcomeUrl(pageUrl), ending).status, 200);
        QTRY_COMPARE(received.failures.size(), 1);

        // The page is no longer offered ...
        const Fetched again = fetch("GET", QUrl(pageUrl));
        QCOMPARE(again.status, 403);
        // The refused page carries no script, so a reload cannot start paying again.
        QVERIFY(!again.body.contains("<script"));

        // ... but a payment that went through in the tab already open is taken, until it is verified.
        const QByteArray paid = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_after"},
                                         {"razorpay_order_id", "order_9"}, {"razorpay_signature", "sig"}});
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 200);
        QTRY_COMPARE(received.successes.size(), 1);
        QCOMPARE(received.successes.first().paymentId.value_or(QString()), QStringLiteral("pay_after"));
        CheckoutComponent::paymentVerified(QStringLiteral("pay_after"));
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 403);
        QTest::qWait(20);
        // Two deliveries: the failure that ended the checkout and the late payment.
        QCOMPARE(received.total(), 2);
        service.dispose();
    }

    void pageLeftAndLoadedAgain_data()
    {
        // What the browser does after the first loading of the page: "get" loads it again, "left<n>"
        // is the beacon of the n-th loading as it goes.
        QTest::addColumn<QStringList>("browser");
        QTest::addColumn<QString>("firstFailure");
        // The message expected for the 4000 ms limit that pageLeftAndLoadedAgain sets.
        const QString timeLimit = QStringLiteral("No payment result arrived within 4 seconds; the checkout was closed");
        const QString cancelled = QStringLiteral("The payment was cancelled");
        // A left beacon ends the checkout only when it comes from the latest loading and no
        // loading follows. With get then left1, load 2 stays open; with left1 then get, the page
        // is reloaded within the wait. Both run to the time limit.
        QTest::newRow("reloaded, the old page's beacon after") << QStringList{"get", "left1"} << timeLimit;
        QTest::newRow("reloaded, the old page's beacon first") << QStringList{"left1", "get"} << timeLimit;
        // Left with no reload, or with every loading left, the checkout ends as cancelled before
        // the time limit.
        QTest::newRow("left without a reload") << QStringList{"left1"} << cancelled;
        QTest::newRow("reloaded, then left") << QStringList{"get", "left1", "left2"} << cancelled;
    }
    void pageLeftAndLoadedAgain()
    {
        QFETCH(QStringList, browser);
        QFETCH(QString, firstFailure);
        CheckoutComponent::setTimeLimitMs(4000); // longer than a left page waits for its reload
        RazorpayService service;
        Received received;
        start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 1);
        const QString pageUrl = m_launched.first();
        QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 200);
        // left<n> posts a left event with load n, e.g. left2 gives mid(4) = 2; get loads the page
        // once more.
        for (const QString &step : browser) {
            if (step == QLatin1String("get"))
                QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 200);
            else
                QCOMPARE(fetch("POST", outcomeUrl(pageUrl), outcome({{"event", "left"}, {"load", step.mid(4).toInt()}}))
                             .status,
                         200);
        }
        // A reloaded page goes on until the time limit; a page left for good ends the wait before it.
        QTRY_VERIFY_WITH_TIMEOUT(received.failures.size() >= 1, 10000);
        // Only the first failure's message tells which way the checkout ended.
        QCOMPARE(received.failures.first().message.value_or(QString()), firstFailure);
        service.dispose();
    }

    // Several checkouts run from one service. A payment goes to the handler of the call that
    // started its checkout, and a failure goes to the handlers of the latest call.
    void paymentReachesItsOwnCheckoutsHandlerAndFailuresTheLatest()
    {
        RazorpayService service;
        Received first;
        Received second;
        Received third;
        start(service, first, QStringLiteral("1 Years Full Access"), 999.0, std::nullopt);
        start(service, second, QStringLiteral("2 Years Full Access"), 1800.0, std::nullopt);
        QTRY_COMPARE(m_launched.size(), 2);
        // Each checkout gets its own page URL.
        QVERIFY(m_launched.at(0) != m_launched.at(1));
        const auto paid = [](const char *paymentId) {
            return outcome({{"event", "success"}, {"razorpay_payment_id", paymentId}});
        };

        // A payment in the first checkout reaches the first call's handler: it is verified as that plan.
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.at(0)), paid("p1")).status, 200);
        // p1 reaches the first call's success handler only.
        QTRY_COMPARE(first.successes.size(), 1);
        QCOMPARE(first.successes.first().paymentId.value_or(QString()), QStringLiteral("p1"));

        // A failure, also of an earlier checkout, reaches the latest call's handlers; a payment made in
        // that checkout after all still reaches its own call's.
        start(service, third, QStringLiteral("5 Years Full Access"), 2450.0, std::nullopt);
        // The third call opens a third page.
        QTRY_COMPARE(m_launched.size(), 3);
        // The second checkout's dismissal is delivered to the third call's failure handler.
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.at(1)), outcome({{"event", "dismissed"}})).status, 200);
        QTRY_COMPARE(third.failures.size(), 1);
        // A payment in that dismissed checkout still goes to the second call's handler.
        QCOMPARE(fetch("POST", outcomeUrl(m_launched.at(1)), paid("p2")).status, 200);
        QTRY_COMPARE(second.successes.size(), 1);
        QCOMPARE(second.successes.first().paymentId.value_or(QString()), QStringLiteral("p2"));
        QTest::qWait(20);
        // Each call received exactly one delivery.
        QCOMPARE(first.total(), 1);
        QCOMPARE(second.total(), 1);
        QCOMPARE(third.total(), 1);
        service.dispose();
    }

    // After dispose, neither a posted payment nor the time limit reaches the handlers.
    void nothingIsDeliveredAfterDispose()
    {
        // The limit is short enough to fire during the test, after dispose, where it too must
        // deliver nothing.
        CheckoutComponent::setTimeLimitMs(150);
        Received received;
        {
            RazorpayService service;
            start(service, received, QStringLiteral("d"), 999.0, std::nullopt);
            QTRY_COMPARE(m_launched.size(), 1);
            service.dispose();
            const Fetched late = fetch("POST", outcomeUrl(m_launched.first()),
                                       outcome({{"event", "success"}, {"razorpay_payment_id", "p"}}));
            QVERIFY(late.status == 0 || late.status == 403); // the page's server is gone
            QTest::qWait(300);                               // past the time limit too
        }
        // This is checked after the service is destroyed; received is declared outside the block
        // so it outlives the service.
        QCOMPARE(received.total(), 0);
    }

    // The program ends with a checkout open: the next run takes the checkout over with its context,
    // on the same port, and takes the payment its page posts; a checkout it does not know is refused.
    void savedCheckoutIsTakenOverByTheNextRun()
    {
        // Clears saved checkouts so that restoreSaved finds only the one this test leaves.
        awaitTask(SecureStorageService::clearAll());
        QString pageUrl;
        {
            RazorpayService service;
            // The last argument is the context saved with the checkout; the next run gets it back
            // through context().
            service.startCheckout(QStringLiteral("d"), std::nullopt, [](const PaymentFailureResponse &) {},
                                  [](const PaymentSuccessResponse &) {}, std::nullopt, 999.0,
                                  QStringLiteral("order_7"), {}, Json{{"years", 1}, {"accountId", "acc_1"}});
            QTRY_COMPARE(m_launched.size(), 1);
            pageUrl = m_launched.first();
            QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 200);
        } // the program ends
        const QByteArray paid = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_restart"}});
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 0); // nothing listens: the page keeps it

        // A new component plays the next run, with nothing to go on but what storage kept.
        CheckoutComponent next;
        QList<PaymentSuccessResponse> successes;
        QList<Json> contexts;
        // The handler gets the checkout's id, through which the saved context is looked up.
        next.on(CheckoutComponent::eventPaymentSuccess, [&](int checkout, const CheckoutResult &r) {
            successes << std::get<PaymentSuccessResponse>(r);
            contexts << next.context(checkout);
        });
        // restoreSaved gives the ids of the checkouts it took over; here that is the one left
        // open.
        const QList<int> restored = awaitTask(next.restoreSaved());
        QCOMPARE(restored.size(), 1);
        QCOMPARE(fetch("GET", QUrl(pageUrl)).status, 403); // its page is not offered again
        // The status path of a restored token answers 200, even though the page itself is refused.
        QCOMPARE(fetch("GET", QUrl(pageUrl + QStringLiteral("/status"))).status, 200);
        // The post that got no answer before is now taken on the unchanged URL.
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 200);
        QTRY_COMPARE(successes.size(), 1);
        QCOMPARE(successes.first().paymentId.value_or(QString()), QStringLiteral("pay_restart"));
        // The context saved by the first run comes back with the payment.
        QCOMPARE(contexts.first().value("accountId", ""), std::string("acc_1"));

        // Another token of the same server: unknown, so the page offers no payment.
        QString unknown = pageUrl;
        // Flips the last character the same way as in wrongOrRepeatedTokenIsRefused.
        unknown[unknown.size() - 1] = unknown.endsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A');
        // A token the restored server does not know is refused on the status path too.
        QCOMPARE(fetch("GET", QUrl(unknown + QStringLiteral("/status"))).status, 403);

        // Verified: ended, and no longer saved for a later run.
        CheckoutComponent::paymentVerified(QStringLiteral("pay_restart"));
        QCOMPARE(fetch("POST", outcomeUrl(pageUrl), paid).status, 403);
        // The saved entry may be dropped after verification returns, so the test waits until it no
        // longer mentions order_7.
        QTRY_VERIFY(!awaitTask(SecureStorageService::read(CheckoutComponent::savedEntry))
                         .value_or(QString())
                         .contains(QStringLiteral("order_7")));
    }

    // The page heard that its payment arrived, and the program ended before anything else kept it:
    // the next run hands the payment on from the saved checkout, with all the gateway gave.
    void paymentTakenBeforeTheProgramEndedIsHandedOnAtTheNextStart()
    {
        // Clears saved checkouts so exactly one is restored below.
        awaitTask(SecureStorageService::clearAll());
        {
            RazorpayService service;
            service.startCheckout(QStringLiteral("d"), std::nullopt, [](const PaymentFailureResponse &) {},
                                  [](const PaymentSuccessResponse &) {}, std::nullopt, 999.0,
                                  QStringLiteral("order_8"), {}, Json{{"years", 1}});
            QTRY_COMPARE(m_launched.size(), 1);
            const QByteArray paid = outcome({{"event", "success"}, {"razorpay_payment_id", "pay_kept"},
                                             {"razorpay_order_id", "order_8"}, {"razorpay_signature", "sig_8"}});
            // The payment is accepted, but its handler does nothing, and the service is destroyed
            // at the end of the block before anything verifies it.
            QCOMPARE(fetch("POST", outcomeUrl(m_launched.first()), paid).status, 200);
        } // the program ends at once

        CheckoutComponent next;
        QList<PaymentSuccessResponse> successes;
        next.on(CheckoutComponent::eventPaymentSuccess, [&](int, const CheckoutResult &r) {
            successes << std::get<PaymentSuccessResponse>(r);
        });
        // One saved checkout is taken over, and its payment is handed on without any new post.
        QCOMPARE(awaitTask(next.restoreSaved()).size(), 1);
        QTRY_COMPARE(successes.size(), 1);
        const PaymentSuccessResponse &payment = successes.first();
        // The order id and signature were saved with the payment and come back with it.
        QCOMPARE(QStringLiteral("%1/%2/%3").arg(payment.paymentId.value_or("null"), payment.orderId.value_or("null"),
                                                payment.signature.value_or("null")),
                 QStringLiteral("pay_kept/order_8/sig_8"));
        // Verification ends the restored checkout, which also removes it from storage, as the
        // previous test shows.
        CheckoutComponent::paymentVerified(QStringLiteral("pay_kept"));
    }

private:
    // Opened and Refused answer success with true and false, Failed answers with an error, and
    // NoHandler leaves the channel without a handler.
    enum class LaunchAnswer { Opened, Refused, Failed, NoHandler };

    // The lambda reads m_launchAnswer on each call, so switching between Opened, Refused and
    // Failed needs no new install; only NoHandler does.
    void installLauncher()
    {
        const QString channel = QString::fromLatin1(channels::urlLauncher);
        if (m_launchAnswer == LaunchAnswer::NoHandler) {
            BinaryMessenger::instance().setHandler(channel, nullptr);
            return;
        }
        BinaryMessenger::instance().setHandler(
            channel, [this](const QString &method, const QVariant &arguments, const MethodResult &result) {
                // Only launch is answered; other methods are reported as not implemented.
                if (method != QLatin1String("launch")) {
                    result.notImplemented();
                    return;
                }
                // The URL is recorded before the answer, so refused and failed launches are
                // recorded too.
                m_launched << arguments.toMap().value(QStringLiteral("url")).toString();
                if (m_launchAnswer == LaunchAnswer::Failed)
                    result.error(QStringLiteral("ACTIVITY_NOT_FOUND"), QStringLiteral("No browser"));
                else
                    result.success(m_launchAnswer == LaunchAnswer::Opened);
            });
    }

    // Starts a checkout with a fixed email, whose handlers append to received. They hold received
    // by reference, so it must outlive every delivery the service can make.
    static void start(RazorpayService &service, Received &received, const QString &description, double amount,
                      std::optional<QString> orderId)
    {
        service.startCheckout(
            description, QStringLiteral("student@example.com"),
            [&received](const PaymentFailureResponse &r) { received.failures << r; },
            [&received](const PaymentSuccessResponse &r) { received.successes << r; }, std::nullopt, amount,
            std::move(orderId));
    }

    // Runs the page's inline script with the stand-ins, then scenario; gives the stand-in gateway.
    static QJSValue runPage(const QByteArray &page, const QString &scenario, QJSEngine *engine = nullptr)
    {
        // Shared by calls that give no engine. Each such call deletes the previous one, so its
        // values, the returned gateway included, are usable only until the next such call.
        static QJSEngine *shared = nullptr;
        if (!engine) {
            delete shared;
            shared = new QJSEngine();
            engine = shared;
        }
        // The pattern is non-greedy and allows no attributes, so it takes the body of the first
        // bare script element and skips the script src tag. DotMatchesEverything lets it span
        // lines.
        const QRegularExpression inline_(QStringLiteral("<script>(.*?)</script>"),
                                         QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = inline_.match(QString::fromUtf8(page));
        if (!match.hasMatch()) {
            qWarning() << "no inline script in the page";
            return {};
        }
        // Order matters: the browser objects must exist before the page's script uses them, and
        // the page's functions must exist before the scenario calls them. Any error stops the run
        // and gives an undefined value.
        for (const QString &script : {QString::fromUtf8(browserStandIn), match.captured(1), scenario}) {
            const QJSValue result = engine->evaluate(script);
            if (result.isError()) {
                qWarning() << "script error:" << result.toString();
                return {};
            }
        }
        // Set by the gateway constructor in browserStandIn; null when no gateway was built.
        return engine->globalObject().property(QStringLiteral("gateway"));
    }

    // Holds the preferences for the whole test case; initTestCase checks that it is valid.
    QTemporaryDir m_dir;
    // Page URLs, in the order the checkouts asked to open them.
    QStringList m_launched;
    LaunchAnswer m_launchAnswer = LaunchAnswer::Opened;
};

// Runs the tests under a QCoreApplication, which gives the server and the network manager their
// event loop without a GUI.
QTEST_GUILESS_MAIN(CheckoutFlowTest)
#include "test_checkout_flow.moc"
