// The application's services driven against the platform emulator over loopback: the real backend
// client, encrypted store, session, curriculum, notes and questions, downloads, gateway checkout,
// orders and the real Google sign-in plugin. The test plays the browser for the pages the app opens.

#include "emulator_fixture.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "plugins/google_sign_in/google_sign_in_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/notes_qa_provider.h"
#include "providers/order_provider.h"
#include "services/download_manager.h"
#include "services/razorpay_service.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"

#include <QDeadlineTimer>
#include <QJSEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

const QString googleClientId = QStringLiteral("desktop-e2e.apps.emulator");

// Pumps the event loop, waiting up to 10 ms at a time for new events, until the condition holds or
// the deadline passes. The final call to done() means a condition that becomes true during the
// last pass still counts as success.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// Returns -1 when the file does not exist, so a check such as fileSize(path) >= 40'000 stays false
// until the download has created the file.
qint64 fileSize(const QString &path) { return QFileInfo(path).exists() ? QFileInfo(path).size() : -1; }

// The few browser objects the checkout page and the gateway's stand-in script touch: elements that
// keep their attributes, children and click listeners, and fetch() over the test's real network.
const char *browserStandIn = R"JS(
var window = this;
window.listeners = {};
window.addEventListener = function (event, handler) {
  (window.listeners[event] = window.listeners[event] || []).push(handler);
};
var elements = {};
function Element(tag) {
  this.tagName = tag; this.attributes = {}; this.children = []; this.parentNode = null;
  this.listeners = {}; this.hidden = false; this.textContent = ''; this.onclick = null;
}
Element.prototype.setAttribute = function (name, value) {
  this.attributes[name] = String(value);
  if (name === 'id') { this.id = String(value); elements[this.id] = this; }
};
Element.prototype.appendChild = function (child) { child.parentNode = this; this.children.push(child); return child; };
Element.prototype.removeChild = function (child) {
  this.children.splice(this.children.indexOf(child), 1);
  child.parentNode = null;
  (function forget(node) {
    if (node.id && elements[node.id] === node) delete elements[node.id];
    node.children.forEach(forget);
  })(child);
  return child;
};
Element.prototype.addEventListener = function (event, handler) {
  (this.listeners[event] = this.listeners[event] || []).push(handler);
};
Element.prototype.click = function () {
  if (this.onclick) this.onclick();
  (this.listeners.click || []).forEach(function (handler) { handler(); });
};
var document = {
  body: new Element('body'),
  currentScript: null,
  createElement: function (tag) { return new Element(tag); },
  // The page's own elements exist from the start.
  getElementById: function (id) {
    if (!elements[id]) { var e = new Element('div'); e.setAttribute('id', id); }
    return elements[id];
  }
};
document.documentElement = document.body;
function URL(address) { this.origin = (/^[a-z]+:\/\/[^\/]+/i.exec(address) || [''])[0]; }
function fetch(address, init) {
  init = init || {};
  return new Promise(function (resolve, reject) {
    var r = network.send(init.method || 'GET', String(address), init.body || '');
    if (r.status === 0) { reject(new TypeError('Failed to fetch')); return; }
    resolve({ ok: r.status >= 200 && r.status < 300, status: r.status,
              json: function () { return Promise.resolve(JSON.parse(r.body)); } });
  });
}
)JS";

} // namespace

// fetch() of the browser stand-in: real HTTP from the page's address.
class BrowserNetwork : public QObject {
    Q_OBJECT
public:
    // Keeps the page address so that relative paths fetched by the page's scripts resolve against
    // the checkout page's origin on the emulator.
    BrowserNetwork(EmulatorFixture *fixture, QUrl page) : m_fixture(fixture), m_page(std::move(page)) {}

    Q_INVOKABLE QVariantMap send(const QString &method, const QString &address, const QString &body)
    {
        const QUrl target = m_page.resolved(QUrl(address));
        sent << method + QLatin1Char(' ') + target.toString();
        const HttpResult r = m_fixture->send(method.toUtf8(), target.toString(), body.toUtf8());
        return {{QStringLiteral("status"), r.status}, {QStringLiteral("body"), QString::fromUtf8(r.body)}};
    }

    // Read by the checkout test to count calls to the gateway's payments path. A new
    // BrowserNetwork is made for each checkout page, so the list only covers the most recent
    // attempt.
    QStringList sent;

private:
    EmulatorFixture *m_fixture;
    QUrl m_page;
};

// Runs as a single QtTest object whose slots share one emulator fixture and one temporary
// directory for all tests. init() clears the secure storage, the request log and the lecture rate
// between tests, while the emulator's own state carries over from test to test.
class EmulatorEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Preferences and the Documents folder live under this directory, so a failure to create
        // it would make every later step meaningless.
        QVERIFY(m_dir.isValid());
        // The fixture has to be running before its base URL is read into the settings below.
        m_fixture.start();
        QObject::connect(&m_fixture.emulator(), &emulator::PlatformEmulator::requestSeen, this,
                         [this](const HttpServerRequest &request) { recordRequest(request); });

        // Every platform, site, Google and gateway address is redirected to the emulator. The
        // Google paths sit under /google/, which is the prefix browse() uses to pick the account
        // chooser.
        SettingsValues values = Settings::get();
        values.platformBaseUrl = m_fixture.base();
        values.siteUrl = m_fixture.base();
        values.googleClientId = googleClientId;
        values.googleAuthEndpoint = m_fixture.base() + "/google/o/oauth2/v2/auth";
        values.googleTokenEndpoint = m_fixture.base() + "/google/token";
        values.checkoutScriptUrl = m_fixture.base() + "/gateway/v1/checkout.js";
        values.razorpayKeyId = m_fixture.options().gatewayKeyId;
        Settings::override(values);

        // The device fingerprint is seeded before the preferences plugin is installed. The inner
        // scope destroys the QSettings object, which writes the file, before install() reads it.
        const QString prefsPath = m_dir.filePath("preferences.ini");
        {
            QSettings prefs(prefsPath, QSettings::IniFormat);
            prefs.setValue("device_persistent_fingerprint", "dev_linux_emulator_e2e");
        }
        PreferencesPlugin::install(prefsPath);
        auto &messenger = BinaryMessenger::instance();
        messenger.setHandler(QString::fromLatin1(channels::deviceInfo), nullptr);
        // The documents-folder channel answers only getDocumentsPath and points it at the
        // temporary directory, so downloads land inside it. Any other method gets notImplemented.
        const QString documents = m_dir.filePath("Documents");
        QDir().mkpath(documents);
        messenger.setHandler(QString::fromLatin1(channels::documentsFolder),
                             [documents](const QString &method, const QVariant &, const MethodResult &result) {
                                 if (method == QLatin1String("getDocumentsPath"))
                                     result.success(documents);
                                 else
                                     result.notImplemented();
                             });
        // Registers the real Google sign-in plugin rather than a stub, so its authorization and
        // token calls go to the emulator endpoints set above.
        PluginRegistrar registrar(QString::fromLatin1(GoogleSignInPlugin::className), nullptr);
        GoogleSignInPlugin::registerWithRegistrar(&registrar);
        // The browser: whatever the app opens, the test visits as a person would.
        messenger.setHandler(QString::fromLatin1(channels::urlLauncher),
                             [this](const QString &method, const QVariant &args, const MethodResult &result) {
                                 const QUrl url(args.toMap().value("url").toString());
                                 // canLaunch always answers true, so the app never falls back to a
                                 // path without a browser.
                                 if (method == QLatin1String("canLaunch")) {
                                     result.success(true);
                                     return;
                                 }
                                 // The launch call is answered before browsing starts. Queuing
                                 // browse() lets the app's launch request finish and its await
                                 // resume before the page is driven.
                                 result.success(true);
                                 if (method == QLatin1String("launch"))
                                     QMetaObject::invokeMethod(this, [this, url] { browse(url); }, Qt::QueuedConnection);
                             });
    }

    void init()
    {
        // The secure store is emptied so every test starts signed out, with no cached token or
        // entitlements.
        awaitTask(SecureStorageService::clearAll());
        m_requests.clear();
        // Resets the emulator's lecture rate, so a rate set by one test does not carry into the
        // next.
        m_fixture.emulator().setLectureBytesPerSecond(0);
    }

    void signInAndSessionAfterRestart()
    {
        {
            AuthProvider auth;
            // Signing in with email must store the token, because the restart below relies on that
            // record alone.
            QVERIFY(awaitTask(auth.loginWithEmail(m_fixture.options().demoEmail, m_fixture.options().demoPassword)));
            QCOMPARE(auth.user()->email, m_fixture.options().demoEmail);
            QVERIFY(auth.entitlements() && auth.entitlements()->hasCourseAccess);
            QVERIFY(awaitTask(SecureStorageService::read("auth_token")).has_value());
        }
        {
            AuthProvider wrong;
            QVERIFY(!awaitTask(wrong.loginWithEmail(m_fixture.options().demoEmail, "not-it")));
            // The wrong-password case must produce this exact user-facing text, not a generic
            // error.
            QCOMPARE(wrong.errorMessageText(), QStringLiteral("Invalid email or password"));
        }

        // The platform restarts from its state file; the application starts again.
        m_fixture.start(m_fixture.options(), true);
        // Re-attaches request logging to the emulator after the restart.
        reconnect();
        // This cache entry is removed first, so finding it after checkAuthSession() can only mean
        // the session check fetched it again.
        awaitTask(SecureStorageService::remove("cached_entitlements"));
        AuthProvider restarted;
        QVERIFY(awaitTask(restarted.checkAuthSession()));
        QCOMPARE(restarted.user()->email, m_fixture.options().demoEmail);
        // The entitlements came from the platform (only a confirmed check writes this entry).
        QVERIFY(awaitTask(SecureStorageService::read("cached_entitlements")).has_value());
        // Checks that the restored entitlements still carry a positive remaining validity after
        // the platform reloaded its state.
        QVERIFY(restarted.entitlements()->validity.daysRemaining > 0);
    }

    void rejectedTokenEndsTheSessionAtTheNextRequest()
    {
        {
            AuthProvider auth;
            QVERIFY(awaitTask(auth.loginWithEmail(m_fixture.options().demoEmail, m_fixture.options().demoPassword)));
        }
        // Replaces the stored token with one the platform never issued, while leaving the cached
        // user and entitlements in place.
        awaitTask(SecureStorageService::write("auth_token", "revoked-token"));
        AuthProvider auth;
        QVERIFY(awaitTask(auth.checkAuthSession())); // continued from the cached records
        QVERIFY(auth.user().has_value());
        CurriculumProvider curriculum;
        // The first authenticated request is what exposes the bad token. The sign-out happens
        // asynchronously, so the test waits for the user to clear instead of checking straight
        // away.
        awaitTask(curriculum.loadCurriculum());
        QVERIFY(spinUntil([&] { return !auth.user().has_value(); }));
        QCOMPARE(auth.errorMessageText(), AuthProvider::signedOutText());
        // A rejected token must also be removed from storage, so the next start does not resume
        // with it.
        QVERIFY(!awaitTask(SecureStorageService::read("auth_token")).has_value());
    }

    void curriculumNotesQuestionsAndProgress()
    {
        signIn();
        CurriculumProvider curriculum;
        awaitTask(curriculum.loadCurriculum());
        QVERIFY(!curriculum.hasError());
        // The provider has to show every module the emulator's course defines, with none dropped
        // or merged.
        QCOMPARE(curriculum.modules().size(), m_fixture.emulator().course().modules().size());
        // The second lecture of the first module is used, and its module key is expected to be m1.
        const VideoItem lecture = curriculum.modules().at(0).videos.at(1);
        QCOMPARE(lecture.moduleKey, QStringLiteral("m1"));

        NotesQaProvider notes;
        QVERIFY(awaitTask(notes.addNote("Broker holds the shares", lecture.moduleKey, "Demat", lecture.id, 6.5)));
        QVERIFY(awaitTask(notes.addQa("Which broker?", lecture.moduleKey, "Brokers", lecture.title, 7.0)));
        // A separate provider reloads from the platform, which proves the note and question were
        // stored on the server rather than only in memory.
        NotesQaProvider reopened;
        awaitTask(reopened.loadNotes(lecture.moduleKey, lecture.id));
        awaitTask(reopened.loadQa(lecture.moduleKey));
        QVERIFY(!reopened.notes().isEmpty());
        QCOMPARE(reopened.notes().first().title, QStringLiteral("Demat"));
        // The note keeps its fractional timestamp of 6.5 seconds without rounding.
        QCOMPARE(reopened.notes().first().videoTimestamp, 6.5);
        QCOMPARE(reopened.questions().first().title, QStringLiteral("Brokers"));
        // The question's author is filled in from the signed-in account's name, not from anything
        // the client sent.
        QCOMPARE(reopened.questions().first().author, m_fixture.options().demoName);

        awaitTask(curriculum.updateWatchProgress(lecture.moduleKey, lecture.id, 9.0, 14.0));
        // The upload is not awaited by the holder: wait for the platform to have it.
        QVERIFY(spinUntil([&] {
            // Polls the emulator's debug state and accepts progress for lecture key m1_102 under
            // any account, provided currentTime equals 9.0 as sent.
            const Json state = m_fixture.get("/emulator/state").json();
            for (const auto &[account, lectures] : state["progress"].items())
                if (lectures.contains("m1_102") && lectures["m1_102"]["currentTime"] == Json(9.0))
                    return true;
            return false;
        }));
    }

    void downloadPausedAndResumedIsByteExact()
    {
        signIn();
        CurriculumProvider curriculum;
        awaitTask(curriculum.loadCurriculum());
        // The third lecture of the second module is the download target.
        const VideoItem lecture = curriculum.modules().at(1).videos.at(2);
        auto &downloads = DownloadManager::instance();
        awaitTask(downloads.init());
        const QString key = lecture.moduleKey + "_" + lecture.id;
        // The encrypted file is named moduleKey_id.enc in the manager's storage directory, the
        // same key the progress state uses.
        const QString path = downloads.storageDirectory() + "/" + key + ".enc";

        m_fixture.emulator().setLectureBytesPerSecond(100'000); // about 3 s for the whole file
        Task<void> first = downloads.startDownload(lecture);
        // Waits until at least 40,000 bytes are on disk, so the pause interrupts a transfer that
        // is already in progress.
        QVERIFY(spinUntil([&] { return fileSize(path) >= 40'000; }));
        downloads.pauseDownload(lecture.moduleKey, lecture.id);
        // Pausing only asks the transfer to stop. The test waits for it to really stop before
        // reading the file size, so the size measured is the final partial length.
        QVERIFY(spinUntil([&] { return !downloads.isTransferRunning(lecture.moduleKey, lecture.id); }));
        // The first download task has to finish, with the item reported Paused rather than failed
        // or completed.
        awaitTask(std::move(first));
        QCOMPARE(downloads.getItem(lecture.moduleKey, lecture.id)->status, DownloadStatus::Paused);
        const qint64 partial = fileSize(path);
        // The partial file must hold some data but not the whole lecture, or the resume check
        // below would prove nothing.
        QVERIFY2(partial > 0 && partial < EmulatorFixture::kLectureSize, qPrintable(QString::number(partial)));

        m_fixture.emulator().setLectureBytesPerSecond(0);
        // The log is cleared so the Range check only sees requests made by the resumed download.
        m_requests.clear();
        awaitTask(downloads.startDownload(lecture), 20000);
        QCOMPARE(downloads.getItem(lecture.moduleKey, lecture.id)->status, DownloadStatus::Completed);
        // The rest was asked for with a range from the partial length, and the file is exact.
        QVERIFY(m_requests.contains(QStringLiteral("GET %1 bytes=%2-").arg(lecture.downloadUrl).arg(partial)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The complete file must match byte for byte the content the emulator generates for this
        // lecture, so a gap or overlap at the resume point would fail here.
        QVERIFY(file.readAll()
                == EmulatorFixture::lectureBytes(*m_fixture.emulator().course().lecture(lecture.moduleKey, lecture.id),
                                                 EmulatorFixture::kLectureSize));
        // Deletes the download so later runs of the download manager start without this file.
        awaitTask(downloads.deleteDownload(lecture.moduleKey, lecture.id));
    }

    void checkoutVerificationAndOrders()
    {
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail(m_fixture.options().demoEmail, m_fixture.options().demoPassword)));
        // Remembered so that the two-year extension below can be checked as an increase over this
        // value.
        const int daysBefore = auth.entitlements()->validity.daysRemaining;

        RazorpayService gateway;
        const std::optional<QString> orderId = awaitTask(gateway.createRazorpayOrder(1800.0));
        // The emulator's gateway order ids start with order_, and this id is reused for all three
        // checkout attempts.
        QVERIFY(orderId && orderId->startsWith("order_"));

        // A checkout closed by the payer and a declined payment reach the failure handler; the third
        // attempt succeeds.
        std::optional<PaymentFailureResponse> failure;
        std::optional<PaymentSuccessResponse> success;
        m_expectedAmount = QStringLiteral("\u20B91800.00");
        // Set before startCheckout because browse() reads it later, when the queued launch runs.
        m_payOutcome = QStringLiteral("cancel");
        gateway.startCheckout("2 Years Full Access", auth.user()->email, [&](const auto &f) { failure = f; },
                              [&](const auto &s) { success = s; }, auth.user()->mobile, 1800.0, orderId);
        QVERIFY(spinUntil([&] { return failure.has_value(); }, 15000));
        QCOMPARE(failure->code, std::optional<int>(CheckoutComponent::PaymentCancelled));
        // Counted on the network object of this attempt's page. An empty list shows that closing
        // the checkout never reached the payment endpoint.
        QVERIFY(m_network->sent.filter("/gateway/v1/payments").isEmpty()); // nothing was charged

        failure.reset();
        m_payOutcome = QStringLiteral("failure");
        gateway.startCheckout("2 Years Full Access", auth.user()->email, [&](const auto &f) { failure = f; },
                              [&](const auto &s) { success = s; }, auth.user()->mobile, 1800.0, orderId);
        QVERIFY(spinUntil([&] { return failure.has_value(); }, 15000));
        // A declined payment is expected to come back as UnknownError, not PaymentCancelled, with
        // the gateway's decline message passed through.
        QCOMPARE(failure->code, std::optional<int>(CheckoutComponent::UnknownError));
        QVERIFY(failure->message.value_or("").contains("declined"));
        // Exactly one payment call: the declined one. The following cancel on the retry page sends
        // nothing.
        QCOMPARE(m_network->sent.filter("/gateway/v1/payments").size(), 1);

        // failure is not reset here, and the wait below looks only at success, so the earlier
        // failure value does not matter.
        m_payOutcome = QStringLiteral("success");
        gateway.startCheckout("2 Years Full Access", auth.user()->email, [&](const auto &f) { failure = f; },
                              [&](const auto &s) { success = s; }, auth.user()->mobile, 1800.0, orderId);
        QVERIFY(spinUntil([&] { return success.has_value(); }, 15000));
        // The success response carries the same order id the checkout was opened with.
        QCOMPARE(success->orderId, orderId);
        QVERIFY(success->signature.has_value());

        OrderProvider orders;
        const Json details = {{"name", "Demo Student"}, {"email", m_fixture.options().demoEmail.toStdString()},
                              {"mobile", "9876543210"}};
        // Verifies the payment and creates the order for two years at 1800.0. The new order is
        // expected first in the list at step 3.
        QVERIFY(awaitTask(orders.purchaseProduct(details, "Extend Masterclass Validity - 2 Years", success->orderId,
                                                 success->paymentId, success->signature, 1800.0, 2)));
        QVERIFY(!orders.orders().isEmpty());
        QCOMPARE(orders.orders().first().product.name, QStringLiteral("Extend Masterclass Validity - 2 Years"));
        QCOMPARE(orders.orders().first().product.price, 1800.0);
        QCOMPARE(orders.orders().first().currentStep(), 3);
        awaitTask(auth.refreshEntitlements());
        // Compares with at least 730 more days, which allows for any extra remaining time the
        // platform may count.
        QVERIFY(auth.entitlements()->validity.daysRemaining >= daysBefore + 2 * 365);

        // The same verification sent again (its answer may have been lost) gives the same order and
        // grants nothing twice; a payment the gateway never made is refused.
        const qsizetype orderCount = orders.orders().size();
        const qint64 yearsAfter = auth.entitlements()->validity.totalYears;
        // The product name "again" is ignored. The first order keeps its original name, which
        // shows the platform returned the existing order and did not create a new one.
        QVERIFY(awaitTask(orders.purchaseProduct(details, "again", success->orderId, success->paymentId,
                                                 success->signature, 1800.0, 2)));
        QCOMPARE(orders.orders().size(), orderCount);
        QCOMPARE(orders.orders().first().product.name, QStringLiteral("Extend Masterclass Validity - 2 Years"));
        awaitTask(auth.refreshEntitlements());
        // totalYears staying unchanged shows the second verification granted no further years.
        QCOMPARE(auth.entitlements()->validity.totalYears, yearsAfter);
        // A verification with no order id, payment id or signature must fail and leave an error
        // message for the user.
        QVERIFY(!awaitTask(orders.purchaseProduct(details, "forged", std::nullopt, std::nullopt, std::nullopt,
                                                  1800.0, 2)));
        QVERIFY(!orders.errorMessageText().isEmpty());
    }

    // The platform made no gateway order in time: the checkout opens without one, its success
    // carries only the payment's id, and the verification with the stand-in order id and signature
    // is checked by the payment the gateway recorded for this student's checkout.
    void checkoutWithoutAGatewayOrder()
    {
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail(m_fixture.options().demoEmail, m_fixture.options().demoPassword)));
        // Counted in years this time, because this path's grant is checked as exactly one year.
        const qint64 yearsBefore = auth.entitlements()->validity.totalYears;

        RazorpayService gateway;
        std::optional<PaymentFailureResponse> failure;
        std::optional<PaymentSuccessResponse> success;
        m_expectedAmount = QStringLiteral("\u20B9999.00");
        m_payOutcome = QStringLiteral("success");
        gateway.startCheckout("1 Year Full Access", auth.user()->email, [&](const auto &f) { failure = f; },
                              [&](const auto &s) { success = s; }, auth.user()->mobile, 999.0, std::nullopt);
        QVERIFY(spinUntil([&] { return success.has_value() || failure.has_value(); }, 15000));
        QVERIFY(success.has_value());
        QVERIFY(success->paymentId.has_value());
        // Without an order there is nothing to sign, so the success response carries neither an
        // order id nor a signature.
        QVERIFY(!success->orderId.has_value() && !success->signature.has_value());

        OrderProvider orders;
        const Json details = {{"name", "Demo Student"}, {"email", m_fixture.options().demoEmail.toStdString()},
                              {"mobile", "9876543210"}};
        // Each call to this lambda sends a verification with only the payment id, for one year at
        // 999.0.
        auto verify = [&] {
            return awaitTask(orders.purchaseProduct(details, "Extend Masterclass Validity - 1 Years", std::nullopt,
                                                    success->paymentId, std::nullopt, 999.0, 1));
        };
        QVERIFY2(verify(), qPrintable(orders.errorMessageText()));
        const qsizetype orderCount = orders.orders().size();
        QCOMPARE(orders.orders().first().product.name, QStringLiteral("Extend Masterclass Validity - 1 Years"));
        QCOMPARE(orders.orders().first().product.price, 999.0);
        awaitTask(auth.refreshEntitlements());
        // Exactly one year is added for the 999.0 purchase.
        QCOMPARE(auth.entitlements()->validity.totalYears, yearsBefore + 1);

        // Sent again, with a new stand-in order id: the same order, one year granted in all.
        QVERIFY2(verify(), qPrintable(orders.errorMessageText()));
        // Verifying the same payment again returns the existing order instead of adding one.
        QCOMPARE(orders.orders().size(), orderCount);
        awaitTask(auth.refreshEntitlements());
        QCOMPARE(auth.entitlements()->validity.totalYears, yearsBefore + 1);
    }

    void googleSignInThroughTheAccountPage()
    {
        // browse() hands this address to the fixture's Google account chooser when the app opens
        // the authorization page.
        m_googleEmail = QStringLiteral("learner@example.test");
        AuthProvider auth;
        QVERIFY2(awaitTask(auth.loginWithGoogle(), 20000), qPrintable(auth.errorMessageText()));
        QCOMPARE(auth.user()->email, m_googleEmail);
        // A new Google account gets a platform account but no course access.
        QVERIFY(auth.entitlements() && !auth.entitlements()->hasCourseAccess);

        // The same Google account signs in to the same platform account again.
        const QString firstId = auth.user()->id;
        AuthProvider again;
        QVERIFY(awaitTask(again.loginWithGoogle(), 20000));
        // The platform matches the second Google sign-in to the account made by the first, so the
        // ids are equal.
        QCOMPARE(again.user()->id, firstId);

        // The demo e-mail through Google reaches the demo account with its access.
        m_googleEmail = m_fixture.options().demoEmail;
        AuthProvider demo;
        QVERIFY(awaitTask(demo.loginWithGoogle(), 20000));
        QVERIFY(demo.entitlements()->hasCourseAccess);
    }

private:
    // Used by tests that need a token in storage but no AuthProvider of their own. The provider
    // goes out of scope afterwards and the stored session stays behind.
    void signIn()
    {
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail(m_fixture.options().demoEmail, m_fixture.options().demoPassword)));
    }

    void reconnect()
    {
        // The same connection initTestCase() makes, made again for the emulator instance started
        // by the restart.
        QObject::connect(&m_fixture.emulator(), &emulator::PlatformEmulator::requestSeen, this,
                         [this](const HttpServerRequest &request) { recordRequest(request); });
    }

    void recordRequest(const HttpServerRequest &request)
    {
        // The Range header is empty on most requests, which leaves a trailing space. The resume
        // check matches the full "GET path bytes=N-" form.
        m_requests << QStringLiteral("%1 %2 %3")
                          .arg(QString::fromLatin1(request.method), request.path,
                               QString::fromLatin1(request.headers.value("Range")));
    }

    // What a person does in the browser with the pages the app opens.
    void browse(const QUrl &url)
    {
        // Anything outside /google/ is treated as the checkout page.
        if (url.path().startsWith("/google/"))
            m_fixture.chooseGoogleAccount(url, m_googleEmail);
        else
            payInCheckoutPage(url);
    }

    // The checkout page as the browser runs it: the page's own script and the gateway's stand-in
    // script from the emulator, with the person pressing the buttons the stand-in shows.
    void payInCheckoutPage(const QUrl &pageUrl)
    {
        const HttpResult page = m_fixture.get(pageUrl.toString());
        QCOMPARE(page.status, 200);
        // The non-greedy pattern with DotMatchesEverything takes the first inline script, even if
        // it spans several lines. The second pattern takes the first external script's src.
        const auto inlineScript = QRegularExpression("<script>(.*?)</script>",
                                                     QRegularExpression::DotMatchesEverythingOption)
                                      .match(QString::fromUtf8(page.body));
        const auto source = QRegularExpression("<script src=\"([^\"]+)\"").match(QString::fromUtf8(page.body));
        QVERIFY(inlineScript.hasMatch() && source.hasMatch());
        // The gateway script's address is resolved against the page, so a relative src still
        // points at the emulator.
        const QUrl scriptUrl = pageUrl.resolved(QUrl(source.captured(1)));
        const HttpResult script = m_fixture.get(scriptUrl.toString());
        QCOMPARE(script.status, 200);

        m_browser = std::make_unique<QJSEngine>();
        m_browser->installExtensions(QJSEngine::ConsoleExtension);
        m_network = std::make_unique<BrowserNetwork>(&m_fixture, pageUrl);
        m_browser->globalObject().setProperty("network", m_browser->newQObject(m_network.get()));
        // The object is owned by m_network. CppOwnership stops the engine's garbage collector from
        // deleting it while the unique_ptr still holds it.
        QJSEngine::setObjectOwnership(m_network.get(), QJSEngine::CppOwnership);
        // Evaluation errors are logged with their text and reported as false, so the QVERIFY calls
        // that follow show which script failed.
        auto run = [this](const QString &code) {
            const QJSValue result = m_browser->evaluate(code);
            if (result.isError())
                qWarning() << "page script error:" << result.toString();
            return !result.isError();
        };
        QVERIFY(run(QString::fromUtf8(browserStandIn)));
        QVERIFY(run(inlineScript.captured(1)));
        m_browser->globalObject().property("document").setProperty(
            "currentScript", m_browser->toScriptValue(QVariantMap{{"src", scriptUrl.toString()}}));
        QVERIFY(run(QString::fromUtf8(script.body)));
        QVERIFY(run("start();")); // the script element's onload

        // The stand-in shows the order and amount it was opened with.
        QCOMPARE(m_browser->evaluate("document.getElementById('emu-amount').textContent").toString(),
                 m_expectedAmount);
        if (m_payOutcome == QLatin1String("cancel")) {
            QVERIFY(run("document.getElementById('emu-cancel').click();"));
        } else if (m_payOutcome == QLatin1String("failure")) {
            QVERIFY(run("document.getElementById('emu-pay-failure').click();"));
            // The declined payment stays on the page for a retry until the person gives up.
            QVERIFY(spinUntil([this] { return !m_browser->evaluate("lastFailure === null").toBool(); }));
            // The page must offer the retry control after a decline before the test gives up
            // through the page's cancel button.
            QVERIFY(!m_browser->evaluate("document.getElementById('retry').hidden").toBool());
            QVERIFY(run("document.getElementById('cancel').onclick();"));
        } else {
            QVERIFY(run("document.getElementById('emu-pay-success').click();"));
        }
    }

    // Members are destroyed in reverse order, so the fixture, browser and network go before the
    // temporary directory is removed.
    QTemporaryDir m_dir;
    EmulatorFixture m_fixture;
    // Filled by recordRequest() and cleared by init() and by the download test before it resumes.
    QStringList m_requests;
    QString m_googleEmail;
    // Read by payInCheckoutPage(): "cancel", "failure", or anything else to pay successfully.
    QString m_payOutcome = QStringLiteral("success");
    QString m_expectedAmount;
    // The browser engine and network object stay alive after browse() returns, so a test can still
    // read m_network->sent for the last page.
    std::unique_ptr<QJSEngine> m_browser;
    std::unique_ptr<BrowserNetwork> m_network;
};

QTEST_GUILESS_MAIN(EmulatorEndToEndTest)
#include "test_emulator_end_to_end.moc"
