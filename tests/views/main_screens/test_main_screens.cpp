// The start sequence, the main navigation frame and its Store and Account tabs, in the application as
// the host runs it (real window, real entry, real store) against the loopback test server as the
// platform. The test plays the browser and the documents folder.

#include "main_screens_env.h"

#include "support/app_host.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/qml_warning_gate.h"

#include "navigation/navigator.h"
#include "platform/url_launcher.h"
#include "providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "screens/main_navigation/account/devices_screen_state.h"
#include "services/in_app_update_service.h"
#include "services/secure_storage_service.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <utility>

using namespace velcarion;
using namespace velcarion::test;

namespace {

Json entitled()
{
    // The default entitlements answer: course and offline access both granted, with a two-year
    // validity that is still active. init and startSignedIn serve it unless a case scripts its
    // own.
    return Json::parse(R"({"success":true,"hasCourseAccess":true,"hasOfflineDrmAccess":true,
        "validity":{"status":"active","isLifetime":false,"daysRemaining":420,"expiryDate":"2028-02-01","totalYears":2}})");
}

QByteArray pngBytes()
{
    // A 16×16 solid blue image encoded as PNG in memory; the server hands it out as /avatar.png so
    // a profile picture can actually load.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Reads a colour property from object; "color" by default, or another property name such as none
// of the cases here pass.
QColor colourOf(const QObject *object, const char *name = "color") { return object->property(name).value<QColor>(); }

} // namespace

class MainScreensTest : public QObject {
    Q_OBJECT

public:
    // One call the app made to the url launcher: the method name and the "url" and "mode" values
    // from its argument map.
    struct Launch {
        QString method;
        QString url;
        QString mode;
    };

private slots:
    void initTestCase()
    {
        // Everything set up here lasts for the whole process: the temporary folder, the platform
        // pointing at the test server, the documents folder and the browser handler.
        QVERIFY(dir.isValid());
        useTestPlatform(server, dir, QStringLiteral("fp-main-screens"));
        useDocumentsFolder(dir, true);

        // The browser: records what the app opens and answers as the case says.
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::urlLauncher),
            [this](const QString &method, const QVariant &args, const MethodResult &result) {
                const QVariantMap map = args.toMap();
                // Every call is recorded before it is answered, including ones that fail.
                launches.append({method, map.value("url").toString(), map.value("mode").toString()});
                // Answers are taken from launchAnswers in order, one per call. With none left, the
                // answer is true. A string becomes an error carrying that text, and any other
                // value is returned as the result. For example, {false, true} answers the first
                // call false and the second true.
                if (launchAnswers.isEmpty()) {
                    result.success(true);
                    return;
                }
                const QVariant answer = launchAnswers.takeFirst();
                if (answer.typeId() == QMetaType::QString)
                    result.error(QStringLiteral("launch_failed"), answer.toString());
                else
                    result.success(answer);
            });
        // Storage is initialised once here; init only clears it.
        awaitTask(SecureStorageService::init());
    }

    void init()
    {
        // Each case starts with no token, no cached user and no stored theme.
        awaitTask(SecureStorageService::clearAll());
        server.clearScripts();
        server.clearRequests();
        // The update server never answers: nothing may wait for it.
        server.handle("GET", versionPath, [this](const HttpServerRequest &, HttpServerResponder responder) {
            unansweredVersionRequests.append(responder);
        });
        server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitled()));
        // An empty curriculum, so the Home tab has nothing to load beyond the request itself.
        server.on("GET", curriculumPath, ScriptedAnswer::json(200, Json{{"success", true}, {"modules", Json::array()}}));
        launches.clear();
        launchAnswers.clear();
        // startFailureOffersRetry makes the folder unavailable, and this makes it available again
        // for every case.
        useDocumentsFolder(dir, true);
    }

    void cleanup()
    {
        // The application is torn down before the pending update check is ended.
        host.reset();
        // Checks overlapping one still waiting for the version file join it: the next case's checks
        // would join this case's. End it here.
        server.on("GET", versionPath, ScriptedAnswer::hangUp());
        // std::exchange leaves the list empty, so the next case starts with no held responders.
        for (HttpServerResponder &responder : std::exchange(unansweredVersionRequests, {}))
            responder.drop();
        // With the version path now hanging up, this check joins the one still waiting and
        // finishes with it, so it returns instead of waiting forever.
        awaitTask(InAppUpdateService::checkForInAppUpdate());
    }

    // --- Start ---

    // Runs first: the download manager is one per process and initialises once.
    void startFailureOffersRetry()
    {
        // With the folder failing, the start sequence stops on the splash with a retry button
        // instead of going on.
        useDocumentsFolder(dir, false);
        QVERIFY(startHost());
        QQuickItem *retry = host->waitForVisible("splashRetryButton");
        QVERIFY(retry);
        QQuickItem *failure = host->find("splashFailureText");
        QVERIFY(failure && failure->isVisible());
        // The failure text names the documents folder; the whole text is printed if it does not.
        QVERIFY2(failure->property("text").toString().contains("documents"), qPrintable(failure->property("text").toString()));
        QVERIFY(!host->find("splashIndicator")->isVisible());
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("splash"));

        // Made available again before the retry, so the second attempt gets through to the sign-in
        // screen.
        useDocumentsFolder(dir, true);
        host->click(retry);
        QVERIFY(host->waitForVisible("loginScreen"));
        // Depth 1: the sign-in screen replaced the splash instead of being pushed over it.
        QCOMPARE(host->navigator()->depth(), 1);
    }

    void startWithoutSessionShowsSignIn()
    {
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("loginScreen"));
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("login"));
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(host->currentPageName(), QStringLiteral("loginScreen"));
        // Without a session, the start sequence asks the backend for nothing.
        QCOMPARE(server.requestsTo(curriculumPath).size(), 0);
        QCOMPARE(server.requestsTo(entitlementsPath).size(), 0);
        // A back request on the sign-in screen does not bring the splash back.
        host->key(Qt::Key_Escape);
        // Alt+Left is the second kind of back request; the short wait gives either one time to act
        // before the page is checked.
        host->key(Qt::Key_Left, Qt::AltModifier);
        QTest::qWait(50);
        QCOMPARE(host->currentPageName(), QStringLiteral("loginScreen"));
        QVERIFY(!host->find("splashScreen"));
    }

    void startWithSessionShowsTheFrame_data()
    {
        QTest::addColumn<bool>("backendReachable");
        QTest::newRow("confirmed by the backend") << true;
        // The hung-up entitlements request stands for an unreachable backend; the frame must still
        // open from the stored session.
        QTest::newRow("backend unreachable: the cached records") << false;
    }

    void startWithSessionShowsTheFrame()
    {
        QFETCH(bool, backendReachable);
        storeSession(Json{{"id", "u1"}, {"name", "Ravi Kumar"}, {"email", "ravi@example.in"}});
        if (!backendReachable)
            server.on("GET", entitlementsPath, ScriptedAnswer::hangUp());
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("mainNavigation"));
        QCOMPARE(host->navigator()->depth(), 1);
        // At least one request reached the server before the checks below.
        QVERIFY(server.waitForRequests(1));
        // The start sequence's load; the Home tab reloads once more after its first frame.
        QTRY_VERIFY(server.requestsTo(curriculumPath).size() >= 1);
        // The update check was asked and never answered; the frame did not wait for it.
        QVERIFY(server.requestsTo(versionPath).size() >= 1);
        // The name comes from the cached user in both rows.
        QCOMPARE(VelcarionApp::instance()->authProvider()->user()->name, QStringLiteral("Ravi Kumar"));
        QVERIFY(!host->find("splashScreen"));
    }

    // --- Frame ---

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        // 767 and 768 are the two sides of the layout switch; 1400 checks that a wide window also
        // gets the rail.
        QTest::newRow("767: bottom bar") << 767 << false;
        QTest::newRow("768: side rail") << 768 << true;
        QTest::newRow("1400: side rail") << 1400 << true;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, rail);
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "ravi"}, {"email", "ravi@example.in"}}, QSize(width, 720)));
        QQuickItem *frame = host->waitForVisible("mainNavigationScreen");
        QVERIFY(frame);
        QTRY_COMPARE(qRound(frame->width()), width);
        QCOMPARE(host->find("sideRail")->isVisible(), rail);
        QCOMPARE(host->find("bottomBar")->isVisible(), !rail);
        // The tab content beside the rail or above the bar.
        QQuickItem *content = host->find("tabContent");
        // The rail takes 240 pixels: at 1400 the content is 1160 wide; with the bottom bar at 767
        // it is the full 767.
        QCOMPARE(qRound(content->width()), rail ? width - 240 : width);
        if (rail) {
            // The avatar letter is the name's first letter upper-cased: "ravi" gives "R".
            QCOMPARE(host->find("railAvatarLetter")->property("text").toString(), QStringLiteral("R"));
            QCOMPARE(host->find("railUserName")->property("text").toString(), QStringLiteral("ravi"));
            QCOMPARE(host->find("railUserEmail")->property("text").toString(), QStringLiteral("ravi@example.in"));
            QCOMPARE(host->find("railBadge")->property("text").toString(), QStringLiteral("v1.0.09 Desktop"));
        }
        // Each entry selects its tab; only that tab is built.
        for (int index : {3, 4, 0}) {
            QQuickItem *entry = host->find(QStringLiteral("%1%2").arg(rail ? "railTile" : "bottomEntry").arg(index));
            QVERIFY(entry);
            host->click(entry);
            QTRY_COMPARE(frameState()->property("selectedIndex").toInt(), index);
            QTRY_VERIFY(content->property("status").toInt() == 1); // Loader.Ready
            // Only the selected tab's page exists; the others are not built.
            QCOMPARE(bool(host->find("shopScreen")), index == 3);
            QCOMPARE(bool(host->find("devicesScreen")), index == 4);
        }
        host->saveShot(QStringLiteral("frame-%1").arg(width));
    }

    void userBlockRules_data()
    {
        QTest::addColumn<QString>("userJson"); // "" : no cached user (session confirmed, no user)
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("name");
        // An empty name gives the letter "V" and an empty name line. No user record gives "V" and
        // "Student". "élodie" gives the upper-cased accented "É", not a plain ASCII letter.
        QTest::newRow("empty name") << R"({"id":"u1","name":"","email":"e@x.in"})" << "V" << "";
        QTest::newRow("no user") << "" << "V" << "Student";
        QTest::newRow("non-ASCII first letter") << R"({"id":"u1","name":"élodie","email":"e@x.in"})" << "É" << "élodie";
    }

    void userBlockRules()
    {
        QFETCH(QString, userJson);
        QFETCH(QString, letter);
        QFETCH(QString, name);
        // An empty string becomes a null Json, for which storeSession writes a token but no cached
        // user.
        QVERIFY(startSignedIn(userJson.isEmpty() ? Json() : Json::parse(userJson.toStdString()), QSize(1000, 700)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        QCOMPARE(host->find("railAvatarLetter")->property("text").toString(), letter);
        QCOMPARE(host->find("railUserName")->property("text").toString(), name);
    }

    void backReturnsHomeThenAsksBeforeExit()
    {
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "ravi@example.in"}}, QSize(1000, 700)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        QObject *state = frameState();
        // The exit dialog exists before it is opened; only its opened and visible properties
        // change.
        auto *dialog = host->find<QObject>("exitDialog");
        QVERIFY(dialog);

        // Store, then back: Home, no dialog.
        host->click(host->find("railTile3"));
        QTRY_COMPARE(state->property("selectedIndex").toInt(), 3);
        // Back from any tab but Home goes to Home without asking.
        host->key(Qt::Key_Escape);
        QTRY_COMPARE(state->property("selectedIndex").toInt(), 0);
        QVERIFY(!dialog->property("opened").toBool());
        QTRY_COMPARE(shownTabName(), QStringLiteral("dashboardScreen"));

        // Each kind of back request on Home asks; "Cancel", a tap outside and Escape keep the app.
        struct Dismissal { std::function<void()> request; std::function<void()> dismiss; };
        // The three kinds of back request are Escape, Alt+Left and the mouse back button. Each is
        // paired with a different dismissal: the Cancel button, a click at (8, 8) outside the
        // dialog, and Escape.
        const QList<Dismissal> dismissals{
            {[&] { host->key(Qt::Key_Escape); }, [&] { host->click(host->find("exitCancelButton")); }},
            {[&] { host->key(Qt::Key_Left, Qt::AltModifier); }, [&] { host->clickAt(QPoint(8, 8)); }},
            {[&] { host->click(host->root(), Qt::BackButton); }, [&] { host->key(Qt::Key_Escape); }},
        };
        for (const Dismissal &d : dismissals) {
            d.request();
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(host->find("exitDialogTitle")->property("text").toString(), QStringLiteral("Exit Velcarion?"));
            d.dismiss();
            QTRY_VERIFY(!dialog->property("visible").toBool());
            // After each dismissal the window is still shown, Home is still selected and nothing
            // was pushed.
            QVERIFY(host->window().isVisible());
            QCOMPARE(state->property("selectedIndex").toInt(), 0);
            QCOMPARE(host->navigator()->depth(), 1);
        }

        // "Exit App" closes the window.
        host->saveShot(QStringLiteral("exit-dialog-before"));
        host->key(Qt::Key_Escape);
        QTRY_VERIFY(dialog->property("opened").toBool());
        host->saveShot(QStringLiteral("exit-dialog"));
        // Confirming hides the window; the test only checks visibility.
        host->click(host->find("exitConfirmButton"));
        QTRY_VERIFY(!host->window().isVisible());
    }

    void windowCloseButtonClosesWithoutTheDialog()
    {
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "ravi@example.in"}}, QSize(1000, 700)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        // What the window manager's close button sends.
        QCloseEvent close;
        QCoreApplication::sendEvent(&host->window(), &close);
        QVERIFY(close.isAccepted());
        QTRY_VERIFY(!host->window().isVisible());
        // The dialog was never opened on the way to closing.
        QVERIFY(!host->find<QObject>("exitDialog")->property("opened").toBool());
    }

    void themeToggleRecoloursFrameAndTab()
    {
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "ravi@example.in"}}, QSize(1000, 700)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        host->click(host->find("railTile3"));
        QQuickItem *shop = host->waitForVisible("shopScreen");
        QVERIFY(shop);
        ThemeProvider *theme = VelcarionApp::instance()->themeProvider();
        // The app starts in the dark theme, where the rail is #161B22.
        QCOMPARE(theme->themeMode(), ThemeProvider::Dark);
        QCOMPARE(colourOf(host->find("sideRail")), QColor("#161B22"));
        host->saveShot(QStringLiteral("store-dark"));

        QQuickItem *themeButton = host->find("railThemeButton");
        // The tip names the theme the button switches to, so it reads "Light Theme" while dark.
        QCOMPARE(themeButton->property("tip").toString(), QStringLiteral("Light Theme"));
        host->click(themeButton);
        QTRY_COMPARE(colourOf(host->find("sideRail")), QColor("#FFFFFF"));
        QCOMPARE(theme->themeMode(), ThemeProvider::Light);
        QCOMPARE(themeButton->property("tip").toString(), QStringLiteral("Dark Theme"));
        // The same tab, the same page, in the light palette.
        QCOMPARE(frameState()->property("selectedIndex").toInt(), 3);
        // The same shop page object, recoloured in place rather than rebuilt.
        QCOMPARE(host->find("shopScreen"), shop);
        QCOMPARE(colourOf(shop->property("background").value<QObject *>()), QColor("#F6F8FA"));
        // Drawn, once the shell's 200 ms colour change has run: the rail's ground and the page's ground.
        const auto drawn = [&](QPointF at) {
            const QImage frame = host->grab();
            return frame.pixelColor((at * frame.devicePixelRatio()).toPoint());
        };
        // (120, 600) lies inside the 240-wide rail; (245, 690) lies just right of it, on the
        // page's ground.
        QTRY_COMPARE(drawn(QPointF(120, 600)), QColor("#FFFFFF"));
        QTRY_COMPARE(drawn(QPointF(245, 690)), QColor("#F6F8FA"));
        host->saveShot(QStringLiteral("store-light"));
        host->click(themeButton);
        // Back to dark.
        QTRY_COMPARE(colourOf(host->find("sideRail")), QColor("#161B22"));
    }

    // --- Store ---

    void checkoutAddresses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        // Each button opens its own checkout path on the platform's base address.
        QTest::newRow("book") << "bookBuyButton" << "/checkout/buy-velcarion-equity-trading-handbook-guide-book-online";
        QTest::newRow("course") << "courseBuyButton" << "/checkout/buy-velcarion-program-the-full-equity-trading-video-series";
        QTest::newRow("bundle") << "bundleBuyButton" << "/checkout/buy-velcarion-handbook-and-program-bundle-all-access";
    }

    void checkoutAddresses()
    {
        QFETCH(QString, button);
        QFETCH(QString, path);
        // This name and e-mail exercise percent-encoding of the query. "Anaïs Dévi" becomes
        // "Ana%C3%AFs%20D%C3%A9vi", and "+" and "@" become %2B and %40. The phone value stays
        // empty because this user has no mobile.
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Anaïs Dévi"}, {"email", "anais+store@example.in"}}, QSize(1000, 900)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        host->click(host->find("railTile3"));
        QVERIFY(host->waitForVisible("shopScreen"));
        QQuickItem *buy = host->scrollTo(button);
        host->click(buy);
        // One launch, in externalApplication mode, when the first answer (true by default)
        // succeeds.
        QTRY_COMPARE(launches.size(), 1);
        QCOMPARE(launches[0].method, QStringLiteral("launch"));
        QCOMPARE(launches[0].mode, QStringLiteral("externalApplication"));
        QCOMPARE(launches[0].url, server.base() + path
                 + "?name=Ana%C3%AFs%20D%C3%A9vi&email=anais%2Bstore%40example.in&phone=");
    }

    void openingRule_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("told"); // the student reads that no browser opened, with the address
        // Each row lists the launcher's answers in order and the modes the app must try, with
        // whether a log line is expected and whether the student is told. A false answer makes the
        // app retry in platformDefault mode. A second false tells the student. An error gives up
        // at once, logging and telling.
        QTest::newRow("opened at once") << QVariantList{true} << QStringList{"externalApplication"} << false << false;
        QTest::newRow("false, then opened in the default way")
            << QVariantList{false, true} << QStringList{"externalApplication", "platformDefault"} << false << false;
        QTest::newRow("false twice: told")
            << QVariantList{false, false} << QStringList{"externalApplication", "platformDefault"} << false << true;
        QTest::newRow("no browser: logged and told")
            << QVariantList{QStringLiteral("no browser")} << QStringList{"externalApplication"} << true << true;
    }

    void openingRule()
    {
        QFETCH(QVariantList, answers);
        QFETCH(QStringList, modes);
        QFETCH(bool, logged);
        QFETCH(bool, told);
        // The mobile "98 765" ends the address as "&phone=98%20765".
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}, {"mobile", "98 765"}}, QSize(1000, 900)));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        host->click(host->find("railTile3"));
        QVERIFY(host->waitForVisible("shopScreen"));
        // Set only once the Store shows, so no earlier launch can use up the answers.
        launchAnswers = answers;
        // The log capture and the spy exist before the click, so the log line and snack bar it
        // causes are both caught.
        LogCapture log;
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        host->click(host->scrollTo("courseBuyButton"));
        QTRY_COMPARE(launches.size(), modes.size());
        // Told: the snack bar ends the sequence, after the log line.
        if (told)
            QTRY_COMPARE(snackBars.count(), 1);
        QTest::qWait(50); // a further request would come in the next turns
        // No further attempt came after the last expected one.
        QCOMPARE(launches.size(), modes.size());
        const QString address = launches[0].url;
        QVERIFY(address.endsWith("&phone=98%20765"));
        for (int i = 0; i < modes.size(); ++i) {
            QCOMPARE(launches[i].mode, modes[i]);
            // Every attempt opens exactly the same address.
            QCOMPARE(launches[i].url, address);
        }
        // Only the error answer writes the log line; a false answer does not.
        QCOMPARE(log.linesStartingWith("[ShopScreen] Error opening " + address + ": ").size(), logged ? 1 : 0);
        if (told) {
            QQuickItem *bar = host->find("snackBar");
            QTRY_VERIFY(bar->property("opacity").toReal() > 0.5);
            QCOMPARE(text("snackBarText"), UrlLauncher::notOpenedText(address));
            QVERIFY(text("snackBarText").endsWith(address));
            // The snack bar is drawn in the failure colour.
            QCOMPARE(colourOf(bar), ShellOverlay::failureColor());
            host->saveShot(QStringLiteral("store-no-browser"));
        }
        QCOMPARE(snackBars.count(), told ? 1 : 0);
    }

    // --- Account ---

    void accountCards_data()
    {
        QTest::addColumn<QString>("entitlements"); // "" : none (backend unreachable, nothing cached)
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("offline");
        QTest::addColumn<QString>("expiry"); // "" : no expiry row
        // No entitlements: course access "Not Subscribed", offline "Locked", no expiry row.
        // Offline only: offline "Unlocked" and the expiry date shown. An empty expiry date with
        // course access shows "0 days remaining" in its place.
        QTest::newRow("no entitlements") << "" << "Not Subscribed" << "Locked" << "";
        QTest::newRow("offline access only")
            << R"({"success":true,"hasCourseAccess":false,"hasOfflineDrmAccess":true,"validity":{"expiryDate":"2027-05-01","daysRemaining":100}})"
            << "Not Subscribed" << "Unlocked" << "2027-05-01";
        QTest::newRow("empty expiry date")
            << R"({"success":true,"hasCourseAccess":true,"hasOfflineDrmAccess":false,"validity":{"expiryDate":"","daysRemaining":0,"isLifetime":true}})"
            << "Active" << "Locked" << "0 days remaining";
    }

    void accountCards()
    {
        QFETCH(QString, entitlements);
        QFETCH(QString, access);
        QFETCH(QString, offline);
        QFETCH(QString, expiry);
        // An empty row means the entitlements request hangs up. Either way this script must stay,
        // which is why startSignedIn is told not to replace it.
        if (entitlements.isEmpty())
            server.on("GET", entitlementsPath, ScriptedAnswer::hangUp());
        else
            server.on("GET", entitlementsPath, ScriptedAnswer::json(200, Json::parse(entitlements.toStdString())));
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "ravi kumar"}, {"email", "ravi@example.in"}, {"mobile", "9876543210"}},
                      QSize(1000, 900), /*scriptEntitlements=*/false));
        QVERIFY(openAccount());
        QCOMPARE(text("profileInitial"), QStringLiteral("R"));
        QCOMPARE(text("profileName"), QStringLiteral("ravi kumar"));
        QCOMPARE(text("profileEmail"), QStringLiteral("ravi@example.in"));
        QCOMPARE(text("profileMobile"), QStringLiteral("9876543210"));
        QCOMPARE(text("courseAccessValue"), access);
        // The access value is green only for "Active"; every other text is red.
        QCOMPARE(colourOf(host->find("courseAccessValue")), QColor(access == "Active" ? "#00C853" : "#FF5252"));
        QCOMPARE(text("offlineAccessValue"), offline);
        QCOMPARE(host->find("expiryRow")->isVisible(), !expiry.isEmpty());
        if (!expiry.isEmpty())
            QCOMPARE(text("expiryValue"), expiry);
        // The server's authority, host and port, which the support and updates tiles must name.
        const QString host_ = QUrl(server.base()).authority();
        QCOMPARE(host->find("supportTile")->property("subtitle").toString(), "Open support desk on " + host_ + "/support");
        QCOMPARE(host->find("updatesTile")->property("subtitle").toString(), "Official updates from " + host_ + "/downloads");
        QCOMPARE(text("versionLine"), QStringLiteral("v1.0.10 (Build 1)"));
        // The file name comes from the data tag's text before any colon, with spaces as dashes:
        // "no entitlements" gives "account-no-entitlements".
        host->saveShot(QStringLiteral("account-") + QString::fromLatin1(QTest::currentDataTag()).section(':', 0, 0).replace(' ', '-'));
    }

    void profilePicture_data()
    {
        QTest::addColumn<QString>("image"); // a path on the server, or a whole address
        QTest::addColumn<bool>("shown");
        QTest::newRow("loads") << "/avatar.png" << true;
        QTest::newRow("fails to load: the initial") << "/missing.png" << false;
        QTest::newRow("not a web address: the initial") << "file:///etc/hostname" << false;
    }

    void profilePicture()
    {
        QFETCH(QString, image);
        QFETCH(bool, shown);
        // Both images are scripted in every row; the row decides which, if either, the user record
        // points at.
        server.on("GET", "/avatar.png", ScriptedAnswer::bytes(pngBytes()).withHeader("Content-Type", "image/png"));
        server.on("GET", "/missing.png", ScriptedAnswer::text(404, "gone"));
        // Qt reports the picture the server does not have: that is the case under test.
        if (image == QLatin1String("/missing.png"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error transferring .*/missing\\.png"));
        // A leading slash means a path on the test server; anything else, such as the file
        // address, is used as it stands.
        const QString address = image.startsWith('/') ? server.base() + image : image;
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Meera"}, {"email", "m@x.in"}, {"image", address.toStdString()}},
                      QSize(1000, 900)));
        QVERIFY(openAccount());
        QQuickItem *picture = host->find("profilePicture");
        QQuickItem *initial = host->find("profileInitial");
        if (shown) {
            QTRY_VERIFY(picture->isVisible());
            QVERIFY(!initial->isVisible());
        } else {
            QTRY_VERIFY(picture->property("status").toInt() != 2); // not Loading
            QVERIFY(!picture->isVisible());
            QVERIFY(initial->isVisible());
            // When the picture is not shown, the initial of "Meera" takes its place.
            QCOMPARE(initial->property("text").toString(), QStringLiteral("M"));
        }
    }

    void darkModeSwitchAndDeletionDialog()
    {
        // 700 wide, so the Account tab is shown under the bottom-bar layout.
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(700, 900)));
        QVERIFY(openAccount());
        ThemeProvider *theme = VelcarionApp::instance()->themeProvider();
        QQuickItem *toggle = host->find("darkModeSwitch");
        // Checked means dark, the starting theme.
        QVERIFY(toggle->property("checked").toBool());
        host->click(toggle);
        QTRY_VERIFY(!toggle->property("checked").toBool());
        QCOMPARE(theme->themeMode(), ThemeProvider::Light);
        QCOMPARE(colourOf(host->find("devicesScreen")->property("background").value<QObject *>()), QColor("#F6F8FA"));
        // The switch stores the choice under "app_theme_mode" as "light".
        QCOMPARE(awaitTask(SecureStorageService::read("app_theme_mode")), std::optional<QString>("light"));
        host->saveShot(QStringLiteral("account-light-narrow"));

        // "Request Deletion" opens the deletion page and leaves the student signed in.
        host->click(host->scrollTo("deleteAccountTile"));
        auto *dialog = host->find<QObject>("deletionDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        host->click(host->find("requestDeletionButton"));
        QTRY_COMPARE(launches.size(), 1);
        // The deletion page is the platform's base address plus "/delete-my-account".
        QCOMPARE(launches[0].url, server.base() + "/delete-my-account");
        QVERIFY(VelcarionApp::instance()->authProvider()->user());
        // The session survives: the user is still set and the token still stored.
        QVERIFY(awaitTask(SecureStorageService::read("auth_token")));

        // Switching back returns to dark for the rest of the process.
        host->click(toggle);
        QTRY_VERIFY(toggle->property("checked").toBool());
        QCOMPARE(theme->themeMode(), ThemeProvider::Dark);
    }

    void signOutLeavesOnlyTheSignInScreen_data()
    {
        QTest::addColumn<QString>("userJson"); // "" : a session the backend confirmed without a user record
        QTest::newRow("a student") << R"({"id":"u1","name":"Ravi","email":"r@x.in"})";
        QTest::newRow("no user record") << "";
    }

    void signOutLeavesOnlyTheSignInScreen()
    {
        QFETCH(QString, userJson);
        // The second row stores a token without a cached user; sign-out must still clear
        // everything.
        QVERIFY(startSignedIn(userJson.isEmpty() ? Json() : Json::parse(userJson.toStdString()), QSize(1000, 900)));
        QVERIFY(openAccount());
        QVERIFY(awaitTask(SecureStorageService::read("auth_token")));
        host->click(host->scrollTo("signOutButton"));
        QVERIFY(host->waitForVisible("loginScreen"));
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("login"));
        QVERIFY(!host->find("mainNavigationScreen"));
        // All four stored entries are gone; each failing name is printed.
        for (const char *entry : {"auth_token", "cached_user", "cached_entitlements", "login_provider"})
            QVERIFY2(!awaitTask(SecureStorageService::read(entry)), entry);
        QVERIFY(!VelcarionApp::instance()->authProvider()->user());
        // Back on the sign-in screen stays there.
        host->key(Qt::Key_Escape);
        QTest::qWait(50);
        QCOMPARE(host->currentPageName(), QStringLiteral("loginScreen"));
    }

    // An accepted sign-in whose answer cannot be used leaves no session behind for the next start.
    void aFailedSignInLeavesNoSessionForTheNextStart()
    {
        // The sign-in is accepted and carries a token but no user.
        server.on("POST", emailSignInPath, ScriptedAnswer::json(200, Json{{"success", true}, {"token", "tok-half"}}));
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("loginScreen"));
        host->click(host->waitForVisible("showEmailFormLink"));
        QVERIFY(host->waitForVisible("emailField"));
        host->typeInto(host->find("emailField"), "ravi@example.in");
        host->typeInto(host->find("passwordField"), "secret");
        host->click(host->find("emailSignInButton"));
        QVERIFY(host->waitForVisible("errorBox"));
        // The error mentions the user, the single request was made, and no token was stored from
        // the unusable answer.
        QVERIFY2(text("errorText").contains("user"), qPrintable(text("errorText")));
        QCOMPARE(server.requestsTo(emailSignInPath).size(), 1);
        QVERIFY(!awaitTask(SecureStorageService::read("auth_token")));

        // The next start asks for a sign-in again instead of opening the tabs without a student.
        host.reset();
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("loginScreen"));
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("login"));
        QVERIFY(!host->find("mainNavigationScreen"));
    }

    // Enter in either field of the e-mail form signs in as "Sign In with Email" does: one request,
    // and none more from another Enter while it runs (the button is disabled then).
    void enterInAFieldSignsIn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("password, Return") << "passwordField" << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("password, keypad Enter") << "passwordField" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("e-mail, Return") << "emailField" << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("e-mail, keypad Enter") << "emailField" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void enterInAFieldSignsIn()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // The answer waits until the test has pressed Enter again.
        auto held = std::make_shared<QList<std::pair<HttpServerRequest, HttpServerResponder>>>();
        server.handle("POST", emailSignInPath, [held](const HttpServerRequest &request, HttpServerResponder responder) {
            held->append({request, responder});
        });
        QVERIFY(startHost());
        host->click(host->waitForVisible("showEmailFormLink"));
        QVERIFY(host->waitForVisible("emailField"));
        host->typeInto(host->find("emailField"), "ravi@example.in");
        host->typeInto(host->find("passwordField"), "secret");
        host->click(host->find(field));
        QTRY_VERIFY(host->find(field)->hasActiveFocus());
        // Pressing Enter in the focused field sends the sign-in; the request is then held on the
        // server.
        host->key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(held->size(), 1);
        // The button stays disabled while the request waits, which is what stops a second Enter
        // from sending again.
        QTRY_VERIFY(!host->find("emailSignInButton")->isEnabled());
        const Json body = Json::parse(held->first().first.body.toStdString());
        QCOMPARE(body.at("email").get<std::string>(), std::string("ravi@example.in"));
        QCOMPARE(body.at("password").get<std::string>(), std::string("secret"));
        host->saveShot(QStringLiteral("sign-in-by-enter"));

        // Focus goes back to the same field, and Enter is pressed again while the first request is
        // still held.
        host->click(host->find(field));
        QTRY_VERIFY(host->find(field)->hasActiveFocus());
        host->key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(100);
        // After 100 ms there is still only the first request.
        QCOMPARE(server.requestsTo(emailSignInPath).size(), 1);

        // Answers the held request with a token and a user, which lets the sign-in finish into the
        // frame.
        TestServer::play(held->first().first, held->first().second,
                         ScriptedAnswer::json(200, Json{{"success", true},
                                                        {"token", "tok-enter"},
                                                        {"user", {{"id", "u1"}, {"name", "Ravi"}, {"email", "ravi@example.in"}}}}));
        QVERIFY(host->waitForVisible("mainNavigationScreen"));
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(server.requestsTo(emailSignInPath).size(), 1);
    }

    // Escape while typing in a tab's search field leaves the field, not the tab.
    void escapeInTheSearchFieldStaysOnTheTab()
    {
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(1000, 800)));
        // Tile 1 is the tab with the search field.
        host->click(host->find("railTile1"));
        QQuickItem *field = host->waitForVisible("searchField");
        QVERIFY(field);
        QTRY_COMPARE(frameState()->property("selectedIndex").toInt(), 1);
        host->typeInto(field, "candle");
        QTRY_VERIFY(field->hasActiveFocus());
        // The first Escape only takes focus from the field; the tab, the field object and its
        // typed text all stay.
        host->key(Qt::Key_Escape);
        QTRY_VERIFY(!field->hasActiveFocus());
        QCOMPARE(frameState()->property("selectedIndex").toInt(), 1);
        QCOMPARE(host->find("searchField"), field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("candle"));
        // Outside the field, back returns to Home as before.
        host->key(Qt::Key_Escape);
        QTRY_COMPARE(frameState()->property("selectedIndex").toInt(), 0);
    }

    // Every page pushed over the frame leaves with Escape and with Alt+Left, one page at a time; a
    // page kept beneath another answers none of them while the one on top shows.
    void pushedPagesLeaveByKeys_data()
    {
        QTest::addColumn<QStringList>("routes"); // pushed in this order over the frame
        QTest::addColumn<QStringList>("pages");  // the objectName of each
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Each stack yields two rows, one for Escape and one for Alt+Left; the last stack pushes
        // the course page over the downloads page.
        const struct {
            const char *name;
            QStringList routes;
            QStringList pages;
        } stacks[] = {
            {"downloaded lectures", {"downloadedLectures"}, {"downloadsScreen"}},
            {"orders", {"orders"}, {"ordersScreen"}},
            {"course page", {"courseDetail"}, {"masterclassDetailScreen"}},
            {"course page over the downloaded lectures", {"downloadedLectures", "courseDetail"},
             {"downloadsScreen", "masterclassDetailScreen"}},
        };
        for (const auto &stack : stacks) {
            QTest::addRow("%s, Escape", stack.name) << stack.routes << stack.pages << int(Qt::Key_Escape) << int(Qt::NoModifier);
            QTest::addRow("%s, Alt+Left", stack.name) << stack.routes << stack.pages << int(Qt::Key_Left) << int(Qt::AltModifier);
        }
    }

    void pushedPagesLeaveByKeys()
    {
        QFETCH(QStringList, routes);
        QFETCH(QStringList, pages);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(1000, 800)));
        // Each route is pushed and its page must be on top before the next push.
        for (qsizetype i = 0; i < routes.size(); ++i) {
            host->navigator()->push(routes[i]);
            QVERIFY2(host->waitForVisible(pages[i]), qPrintable(pages[i]));
            QTRY_COMPARE(host->currentPageName(), pages[i]);
        }
        // Screenshots only on the Escape rows, so each stack is saved once.
        if (key == Qt::Key_Escape)
            host->saveShot(QStringLiteral("back-keys-") + pages.last());
        // Depth counts the frame as 1, so i presses remain. With two pages the first press leaves
        // depth 2 with downloadsScreen on top, and the second leaves depth 1 with the frame.
        for (qsizetype i = routes.size(); i > 0; --i) {
            host->key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_COMPARE(host->navigator()->depth(), int(i));
            // Waits for the stack's transition to end before reading the page on top.
            QTRY_VERIFY(host->stackIdle());
            QCOMPARE(host->currentPageName(), i > 1 ? pages[i - 2] : QStringLiteral("mainNavigationScreen"));
        }
    }

    // The purchase buttons show their whole labels at every width the window allows.
    void storeLabelsShowWhole_data()
    {
        QTest::addColumn<int>("width");
        // All three widths are below 768, so the bottom bar is shown and the Store is reached
        // through bottomEntry3.
        QTest::newRow("360") << 360;
        QTest::newRow("420") << 420;
        QTest::newRow("480") << 480;
    }

    void storeLabelsShowWhole()
    {
        QFETCH(int, width);
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(width, 800)));
        host->click(host->find("bottomEntry3"));
        QVERIFY(host->waitForVisible("shopScreen"));
        // Each button's label must be untruncated and carry the button's own text. Its box must
        // lie inside the button, and its content must fit its box within half a pixel.
        for (const QString name : {"bookBuyButton", "courseBuyButton", "bundleBuyButton"}) {
            QQuickItem *button = host->scrollTo(name);
            QVERIFY2(button, qPrintable(name));
            auto *label = host->find(name + "Label");
            QVERIFY2(label, qPrintable(name));
            QTRY_VERIFY(button->width() > 0 && label->width() > 0);
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(name));
            QCOMPARE(label->property("text").toString(), button->property("text").toString());
            // Drawn inside the button, every line of it.
            const QRectF inButton = label->mapRectToItem(button, QRectF(0, 0, label->width(), label->height()));
            QVERIFY2(QRectF(0, 0, button->width(), button->height()).contains(inButton), qPrintable(name));
            QVERIFY2(label->property("contentWidth").toReal() <= label->width() + 0.5, qPrintable(name));
            QVERIFY2(label->property("contentHeight").toReal() <= label->height() + 0.5, qPrintable(name));
        }
        host->saveShot(QStringLiteral("store-%1").arg(width));
    }

    // The backend ends the session (401) under the frame: the sign-in screen, alone, says why.
    void anExpiredSessionReturnsToTheSignInScreen()
    {
        // Any curriculum load answers 401, including the one the frame makes once it opens.
        server.on("GET", curriculumPath, ScriptedAnswer::json(401, Json{{"success", false}}));
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(1000, 900)));
        QVERIFY(host->waitForVisible("loginScreen"));
        QCOMPARE(host->navigator()->depth(), 1);
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("login"));
        QVERIFY(!VelcarionApp::instance()->authProvider()->user());
        QVERIFY(host->waitForVisible("errorBox"));
        QCOMPARE(text("errorText"), AuthProvider::signedOutText());
        // Polled, because the token may be removed after the sign-in screen appears.
        QTRY_VERIFY(!awaitTask(SecureStorageService::read("auth_token")));
    }

    // A store that keeps the session: the student is told and stays on the tab, signed in.
    void aFailedSignOutKeepsTheStudentSignedIn()
    {
        QVERIFY(startSignedIn(Json{{"id", "u1"}, {"name", "Ravi"}, {"email", "r@x.in"}}, QSize(1000, 900)));
        QVERIFY(openAccount());
        const QString channel = QString::fromLatin1(channels::preferences);
        // The current preferences handler is kept, so calls other than "remove" still reach it and
        // it can be put back.
        const MethodCallHandler real = BinaryMessenger::instance().handler(channel);
        BinaryMessenger::instance().setHandler(channel, [real](const QString &method, const QVariant &arguments,
                                                               const MethodResult &result) {
            // Only removal fails, with a disk-full error, so sign-out cannot delete the stored
            // session.
            if (method == QLatin1String("remove"))
                result.error(QStringLiteral("write-failed"), QStringLiteral("disk full"));
            else
                real(method, arguments, result);
        });
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        host->click(host->scrollTo("signOutButton"));
        QTRY_COMPARE(snackBars.count(), 1);
        // Restored as soon as the snack bar is requested, before the checks.
        BinaryMessenger::instance().setHandler(channel, real);
        // The snack bar carries the sign-out failure text and the failure colour as its two
        // arguments.
        QCOMPARE(snackBars.first().at(0).toString(), DevicesScreenState::signOutFailedText);
        QCOMPARE(snackBars.first().at(1).value<QColor>(), ShellOverlay::failureColor());
        QVERIFY(VelcarionApp::instance()->authProvider()->user());
        QVERIFY(awaitTask(SecureStorageService::read("auth_token")));
        QCOMPARE(host->navigator()->currentRoute(), QStringLiteral("mainNavigation"));
    }

private:
    [[nodiscard]] bool startHost(QSize size = QSize(1000, 700))
    {
        // Replaces any earlier host; true once the application reports it is mounted.
        host = std::make_unique<AppHost>(size);
        return host->waitUntilMounted();
    }

    // A stored session: token and cached user (none when user is null).
    static void storeSession(const Json &user)
    {
        // The token alone makes a session; the cached user is written only for a non-null user.
        awaitTask(SecureStorageService::write("auth_token", "tok-main-screens"));
        if (!user.is_null())
            awaitTask(SecureStorageService::write("cached_user", QString::fromStdString(user.dump())));
    }

    [[nodiscard]] bool startSignedIn(const Json &user, QSize size, bool scriptEntitlements = true)
    {
        // Set to false by cases that have already scripted the entitlements answer and must keep
        // it.
        if (scriptEntitlements)
            server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitled()));
        storeSession(user);
        // True only when the host mounted and the frame became visible.
        return startHost(size) && host->waitForVisible("mainNavigationScreen");
    }

    // The Account tab is index 4 and its page is devicesScreen.
    [[nodiscard]] bool openAccount() { return host->openTab(4, QStringLiteral("devicesScreen")); }

    QObject *frameState() const
    {
        QQuickItem *frame = host->find("mainNavigationScreen");
        // The frame's navigation state object; null when no frame is shown.
        return frame ? frame->property("navigationState").value<QObject *>() : nullptr;
    }

    QString text(const QString &name) const
    {
        QQuickItem *item = host->find(name);
        // A missing item gives "<no name>" rather than an empty string, so a failed compare shows
        // which item was missing.
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // The objectName of the tab page the frame shows.
    QString shownTabName() const
    {
        QQuickItem *content = host->find("tabContent");
        // The page the tab content's loader currently holds, or an empty name when there is none.
        QQuickItem *page = content ? content->property("item").value<QQuickItem *>() : nullptr;
        return page ? page->objectName() : QString();
    }


    // Holds the preferences file and the Documents folder for the whole run.
    QTemporaryDir dir;
    TestServer server;
    std::unique_ptr<AppHost> host;
    // Every url-launcher call since init, in order.
    QList<Launch> launches;
    // Answers still waiting to be used by the launcher handler, in order.
    QVariantList launchAnswers;
    // Responders for version requests held since init; cleanup drops them.
    QList<HttpServerResponder> unansweredVersionRequests;
};

VELCARION_WINDOW_TEST_MAIN(MainScreensTest)
#include "test_main_screens.moc"
