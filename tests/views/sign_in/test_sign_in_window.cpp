// Signing in through the window as a student does (typing into the fields, clicking), in the
// application as the host runs it, against the platform emulator. The test plays the browser for
// the Google sign-in.

#include "integration/emulator/emulator_fixture.h"
#include "support/app_host.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/qml_warning_gate.h"
#include "support/test_preferences.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "navigation/navigator.h"
#include "plugins/google_sign_in/google_sign_in_plugin.h"
#include "providers/auth_provider.h"
#include "services/secure_storage_service.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {
// Client id written into the overridden settings in initTestCase, next to the emulator's Google
// authorisation and token endpoints.
const QString googleClientId = QStringLiteral("desktop-sign-in.apps.emulator");
} // namespace

// Each test function gets a fresh AppHost window from init. The settings, channel handlers and
// secure storage set up in initTestCase serve the whole run. Every request the emulator sees is
// collected into requests, which init empties once the new window shows the login screen.
class SignInWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Order matters: the fixture is started before its base() goes into the settings, and settings
    // and preferences are in place before init builds any AppHost that reads them.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixture.start();
        // Records every request the emulator sees; requestsTo later picks them out by exact path.
        connect(&fixture.emulator(), &emulator::PlatformEmulator::requestSeen, this,
                [this](const HttpServerRequest &request) { requests.append(request); });

        SettingsValues values = Settings::get();
        values.platformBaseUrl = fixture.base();
        values.googleClientId = googleClientId;
        values.googleAuthEndpoint = fixture.base() + "/google/o/oauth2/v2/auth";
        values.googleTokenEndpoint = fixture.base() + "/google/token";
        Settings::override(values);
        installTestPreferences(dir, QStringLiteral("fp-sign-in"));

        // Handlers set on the process-wide messenger stay for the whole run, since nothing here
        // removes them.
        auto &messenger = BinaryMessenger::instance();
        const QString documents = dir.filePath("Documents");
        QDir().mkpath(documents);
        // Answers every method on this channel with the run's own Documents folder, whatever the
        // method name.
        messenger.setHandler(QString::fromLatin1(channels::documentsFolder),
                             [documents](const QString &, const QVariant &, const MethodResult &result) {
                                 result.success(documents);
                             });
        PluginRegistrar registrar(QString::fromLatin1(GoogleSignInPlugin::className), nullptr);
        GoogleSignInPlugin::registerWithRegistrar(&registrar);
        // The browser: the Google account page is visited as a person would.
        messenger.setHandler(QString::fromLatin1(channels::urlLauncher),
                             [this](const QString &method, const QVariant &args, const MethodResult &result) {
                                 // A call without a "url" entry yields an empty URL, whose path
                                 // does not start with /google/, so it is only answered.
                                 const QUrl url(args.toMap().value("url").toString());
                                 // Success is reported before any check, so every launch, Google
                                 // page or not, counts as opened for the caller.
                                 result.success(true);
                                 if (method != QLatin1String("launch") || !url.path().startsWith("/google/"))
                                     return;
                                 // Counts only launch calls for /google/ pages; the cancel test
                                 // waits for this to reach 1.
                                 ++googlePagesOpened;
                                 // No e-mail: the student closes the browser's tab without choosing.
                                 if (!googleEmail.isEmpty())
                                     QMetaObject::invokeMethod(this, [this, url] { fixture.chooseGoogleAccount(url, googleEmail); },
                                                               Qt::QueuedConnection);
                             });
        // Initialised once for the run; init then clears the storage before each test.
        awaitTask(SecureStorageService::init());
    }

    void init()
    {
        // Cleared before the host is built, so no session stored by an earlier test signs the new
        // window in.
        awaitTask(SecureStorageService::clearAll());
        host = std::make_unique<AppHost>(QSize(900, 760));
        QVERIFY(host->waitUntilMounted());
        QVERIFY(host->waitForVisible("loginScreen"));
        // Emptied after mounting, so requests made while the app starts up are not counted by the
        // test.
        requests.clear();
        googleEmail.clear();
        googlePagesOpened = 0;
    }

    // Destroying the host here makes the next test start from a new app window.
    void cleanup() { host.reset(); }

    void blanksOnlyEmailSendsNothing()
    {
        // An e-mail of blanks only must be refused on the screen: red snack bar, no request, no
        // error box, still on the login page.
        openEmailForm();
        host->typeInto(host->find("emailField"), "    ");
        host->typeInto(host->find("passwordField"), "masterclass");
        host->click(host->find("emailSignInButton"));
        QTRY_VERIFY(host->find("snackBar")->property("opacity").toReal() > 0.5);
        QCOMPARE(host->find("snackBarText")->property("text").toString(),
                 QStringLiteral("Please enter both email and password"));
        QCOMPARE(host->find("snackBar")->property("color").value<QColor>(), QColor("#FF5252"));
        // Gives a request that was wrongly sent 100 ms to reach the emulator before asserting that
        // none arrived.
        QTest::qWait(100);
        QCOMPARE(requestsTo(emailSignInPath).size(), 0);
        QVERIFY(!host->find("errorBox")->isVisible());
        QCOMPARE(host->currentPageName(), QStringLiteral("loginScreen"));
    }

    void wrongPasswordShowsTheHoldersText()
    {
        openEmailForm();
        host->typeInto(host->find("emailField"), fixture.options().demoEmail);
        host->typeInto(host->find("passwordField"), "not-the-password");
        host->click(host->find("emailSignInButton"));
        QQuickItem *box = host->waitForVisible("errorBox");
        QVERIFY(box);
        // The expected text is whatever the auth provider holds, so the test does not fix the
        // emulator's wording; it must just be non-empty and shown in both the box and the snack
        // bar.
        const QString error = VelcarionApp::instance()->authProvider()->errorMessageText();
        QVERIFY(!error.isEmpty());
        QCOMPARE(host->find("errorText")->property("text").toString(), error);
        QTRY_COMPARE(host->find("snackBarText")->property("text").toString(), error);
        QTRY_VERIFY(host->find("snackBar")->property("opacity").toReal() > 0.5);
        QCOMPARE(host->currentPageName(), QStringLiteral("loginScreen"));
        // The typed texts stay for the next attempt.
        QCOMPARE(host->find("emailField")->property("text").toString(), fixture.options().demoEmail);
        host->saveShot("login-error");
    }

    void demoAccountWithBlanksAroundThePasswordReachesTheFrame()
    {
        openEmailForm();
        // Blanks around both fields: the body checked below must carry the demo e-mail and
        // password without them.
        host->typeInto(host->find("emailField"), "  " + fixture.options().demoEmail + " ");
        host->typeInto(host->find("passwordField"), "  " + fixture.options().demoPassword + "  ");
        host->click(host->find("emailSignInButton"));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        // Depth 1 shows the frame replaced the login page rather than being pushed on top of it.
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("mainNavigation"));
        const auto sent = requestsTo(emailSignInPath);
        QCOMPARE(sent.size(), 1);
        const Json body = Json::parse(sent[0].body.toStdString());
        QCOMPARE(QString::fromStdString(body["email"]), fixture.options().demoEmail);
        QCOMPARE(QString::fromStdString(body["password"]), fixture.options().demoPassword);
        // A curriculum request shows the frame starts loading its data once signed in.
        QTRY_VERIFY(!requestsTo(curriculumPath).isEmpty());
        QCOMPARE(host->find("railUserName")->property("text").toString(), fixture.options().demoName);
        host->saveShot("frame-after-sign-in");
    }

    void formKeepsTextsAndShowsThePassword()
    {
        openEmailForm();
        QQuickItem *password = host->find("passwordField");
        host->typeInto(host->find("emailField"), "a@b.in");
        host->typeInto(password, "secret");
        // 2 and 0 are the echo modes compared here; each click on the visibility button flips
        // between them.
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        host->click(host->find("passwordVisibilityButton"));
        QTRY_COMPARE(password->property("echoMode").toInt(), 0); // Normal
        host->click(host->find("passwordVisibilityButton"));
        QTRY_COMPARE(password->property("echoMode").toInt(), 2);

        // Switching to the Google view and back must keep both typed texts.
        host->click(host->find("showGoogleLink"));
        QVERIFY(host->waitForVisible("googleSignInButton"));
        QVERIFY(!host->find("emailField")->isVisible());
        openEmailForm();
        QCOMPARE(host->find("emailField")->property("text").toString(), QStringLiteral("a@b.in"));
        QCOMPARE(password->property("text").toString(), QStringLiteral("secret"));
    }

    void googleSignInThroughTheBrowser()
    {
        host->saveShot("login-google");
        // Set before the click, so the launcher handler chooses this account on the opened page;
        // 20 s are allowed for the whole exchange.
        googleEmail = fixture.options().demoEmail;
        host->click(host->find("googleSignInButton"));
        QVERIFY(host->waitForVisible("mainNavigationScreen", 20000));
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(VelcarionApp::instance()->authProvider()->user()->email, fixture.options().demoEmail);
        QCOMPARE(requestsTo(googleSignInPath).size(), 1);
    }

    // The browser's tab was closed without an answer: "Cancel" ends the wait at once, as a cancelled
    // account chooser does, and the e-mail sign-in is open straight away.
    void googleSignInLeftInTheBrowserCanBeCancelled()
    {
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        // googleEmail stays empty from init, so the page is counted but no account is ever chosen
        // and the wait lasts until Cancel.
        host->click(host->find("googleSignInButton"));
        QQuickItem *cancel = host->waitForVisible("cancelGoogleButton");
        QVERIFY(cancel);
        QTRY_COMPARE(googlePagesOpened, 1);
        QVERIFY(host->find("googleBrowserNote")->isVisible());
        // The e-mail form link stays disabled while the Google wait is on.
        QVERIFY(!host->find("showEmailFormLink")->isEnabled());
        host->saveShot("login-google-waiting");

        host->click(cancel);
        // The provider ends its loading before the screen's wait, which resumes in a later turn.
        QTRY_VERIFY(host->find("showEmailFormLink")->isEnabled() && !host->find("cancelGoogleButton")->isVisible());
        QVERIFY(!VelcarionApp::instance()->authProvider()->isLoading());
        QVERIFY(!host->find("errorBox")->isVisible());
        QCOMPARE(VelcarionApp::instance()->authProvider()->errorMessageText(), QString());
        // Cancelling raises no snack bar; the count is checked again after the e-mail sign-in that
        // follows.
        QCOMPARE(snackBars.count(), 0);

        openEmailForm();
        host->typeInto(host->find("emailField"), fixture.options().demoEmail);
        host->typeInto(host->find("passwordField"), fixture.options().demoPassword);
        host->click(host->find("emailSignInButton"));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        QCOMPARE(snackBars.count(), 0);
        // No Google sign-in request ever reached the emulator, so the cancelled attempt sent
        // nothing later either.
        QCOMPARE(requestsTo(googleSignInPath).size(), 0);
    }

private:
    // A failed QVERIFY here returns from this helper only; the calling test goes on with the
    // failure already recorded.
    void openEmailForm()
    {
        QQuickItem *link = host->waitForVisible("showEmailFormLink");
        QVERIFY(link);
        host->click(link);
        QVERIFY(host->waitForVisible("emailField"));
    }

    // Keeps the arrival order of the recorded requests and matches the path exactly, without the
    // query.
    QList<HttpServerRequest> requestsTo(const QString &path) const
    {
        QList<HttpServerRequest> found;
        for (const auto &request : requests)
            if (request.path == path)
                found << request;
        return found;
    }

    // Members are destroyed in reverse order, so host goes before fixture and the temporary
    // folder, which both outlive the app window.
    QTemporaryDir dir;
    EmulatorFixture fixture;
    std::unique_ptr<AppHost> host;
    QList<HttpServerRequest> requests;
    QString googleEmail;
    int googlePagesOpened = 0;
};

VELCARION_WINDOW_TEST_MAIN(SignInWindowTest)
#include "test_sign_in_window.moc"
