// The update check against a loopback site: the version comparison, the installer address, what is
// shown (dialog, the two up-to-date snack bars, nothing) and the one-dialog rule.

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "services/in_app_update_service.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/test_server.h"
#include "widgets/shell_overlay.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Runs InAppUpdateService::checkForInAppUpdate against a TestServer that answers the version path
// with a reply scripted for each case, and watches ShellOverlay's updateDialogRequested and
// snackBarRequested signals to learn what the check showed. initTestCase points the platform base
// URL at the server and answers the URL-opening channel itself, so accepting a dialog records the
// installer address in opened instead of launching anything. init resets the scripts, the request
// log, opened and canLaunch, and closes any dialog a case left open, so every case begins with no
// dialog showing. The data-driven rows cover the comparison with the built-in version, the
// installer address and the failure toasts; the other cases cover the dialog body, declining,
// overlapping checks and a missing screen.
const QString bodyTail = QStringLiteral("\n\nTapping Update will download the new version with your current setup "
                                        "seamlessly upgraded.");
// Expected snack-bar text when the fetched version is not newer; the v1.0.10 in it is the version
// the rows compare against.
const QString longToast = QStringLiteral("Velcarion is up to date with the latest version (v1.0.10).");
// Expected snack-bar text when the check fails (bad status, dropped or hung connection, bad JSON,
// members of the wrong type).
const QString shortToast = QStringLiteral("Velcarion is up to date (v1.0.10).");

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SettingsValues values = Settings::get();
        // Set before any check runs, because the fetch goes to this base and relative installer
        // addresses are resolved against it.
        values.platformBaseUrl = server.base();
        Settings::override(values);
        // The URL-opening channel, answered by the test: records what would open.
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::urlLauncher),
            [this](const QString &method, const QVariant &args, const MethodResult &result) {
                // Both methods carry the address in the url member; only the launching call adds
                // it to opened, so opened holds just what would actually open.
                QString url = args.toMap().value(QStringLiteral("url")).toString();
                // Answers with the current field, which lets a case make the address unopenable.
                if (method == QLatin1String("canLaunch")) {
                    result.success(canLaunch);
                } else {
                    opened << url;
                    result.success(true);
                }
            });
    }

    void init()
    {
        // Clearing the request log here makes requestCount count only this case's fetches.
        server.clearScripts();
        server.clearRequests();
        opened.clear();
        canLaunch = true;
        // A dialog left open by a case is closed before the next.
        ShellOverlay::instance()->updateDialogClosed(false);
        // Every case must start with no update dialog showing, because the one-dialog rule depends
        // on that flag.
        QVERIFY(!InAppUpdateService::isUpdateDialogShowing());
    }

    void versionFile_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("title");     // "" = no dialog
        QTest::addColumn<QString>("installer"); // relative to the base when it starts with "/"
        QTest::addColumn<QString>("toast");     // with showNoUpdateToast true
        // Wraps a JSON text as a 200 reply; rows that need another status or a transport fault
        // build their ScriptedAnswer directly.
        auto file = [](const char *json) { return ScriptedAnswer::jsonText(200, json); };
        QTest::newRow("1.0.11 is newer")
            << file(R"({"version":"1.0.11"})") << "New Update Available: v1.0.11" << "/downloads/velcarion-v1.0.11.dmg"
            << "";
        // 1.1 is read as 1.1.0, which beats 1.0.10 at the second position (1 > 0).
        QTest::newRow("latest_version 1.1, missing part is 0")
            << file(R"({"latest_version":"1.1"})") << "New Update Available: v1.1" << "/downloads/velcarion-v1.1.dmg"
            << "";
        // When version is present only it is read: 1.0.9 is older, so the latest_version of 9.0.0
        // never counts.
        QTest::newRow("version wins over latest_version")
            << file(R"({"version":"1.0.9","latest_version":"9.0.0"})") << "" << "" << longToast;
        QTest::newRow("null version falls to latest_version")
            << file(R"({"version":null,"latest_version":"2.0.0"})") << "New Update Available: v2.0.0"
            << "/downloads/velcarion-v2.0.0.dmg" << "";
        // With equal versions, a build above 1 makes the file newer; build 1, or a build that is
        // no number, does not.
        QTest::newRow("same version, build 2") << file(R"({"version":"1.0.10","build":2})")
                                               << "New Update Available: v1.0.10"
                                               << "/downloads/velcarion-v1.0.10.dmg" << "";
        // The build may also come as build_number, and as text: "3" is read as 3.
        QTest::newRow("same version, build_number as text")
            << file(R"({"version":"1.0.10","build_number":"3"})") << "New Update Available: v1.0.10"
            << "/downloads/velcarion-v1.0.10.dmg" << "";
        QTest::newRow("same version, build 1") << file(R"({"version":"1.0.10","build":1})") << "" << "" << longToast;
        QTest::newRow("same version, build not a number")
            << file(R"({"version":"1.0.10","build":"two"})") << "" << "" << longToast;
        QTest::newRow("1.0.10.0 with build 2 is not newer")
            << file(R"({"version":"1.0.10.0","build":2})") << "" << "" << longToast;
        QTest::newRow("1.0.9 is older") << file(R"({"version":"1.0.9"})") << "" << "" << longToast;
        QTest::newRow("0.9.99 is older") << file(R"({"version":"0.9.99"})") << "" << "" << longToast;
        // A JSON number is accepted as the version: 2 is read as 2.0.0, and the title shows it as
        // v2.
        QTest::newRow("the number 2 is newer") << file(R"({"version":2})") << "New Update Available: v2"
                                               << "/downloads/velcarion-v2.dmg" << "";
        // "x" counts as 0, equal to the built-in 0; the third position then decides.
        QTest::newRow("parts that are no numbers count as 0, later part newer")
            << file(R"({"version":"1.x.11"})") << "New Update Available: v1.x.11" << "/downloads/velcarion-v1.x.11.dmg"
            << "";
        // x.9.9 is read as 0.9.9, older than the built-in version at the first position.
        QTest::newRow("parts that are no numbers count as 0, first part older")
            << file(R"({"version":"x.9.9"})") << "" << "" << longToast;
        // 1..11 is read as 1.0.11, newer at the third position.
        QTest::newRow("a blank part counts as 0") << file(R"({"version":"1..11"})") << "New Update Available: v1..11"
                                                  << "/downloads/velcarion-v1..11.dmg" << "";
        QTest::newRow("parts after the third are ignored")
            << file(R"({"version":"1.0.10.9"})") << "" << "" << longToast;
        // A top-level array does not count as a failure: no version is found, so the up-to-date
        // toast follows.
        QTest::newRow("a list is no file") << file(R"([{"version":"9.9.9"}])") << "" << "" << longToast;
        QTest::newRow("no members: the built-in version") << file("{}") << "" << "" << longToast;
        // Without platforms.macos.url the installer is the base plus
        // /downloads/velcarion-v<version>.dmg; a text url replaces it as given.
        QTest::newRow("installer address from the file")
            << file("{\"version\":\"1.2.0\",\"platforms\":{\"macos\":{\"url\":\"https://dl.example/v1.2.0.dmg\"}}}")
            << "New Update Available: v1.2.0" << "https://dl.example/v1.2.0.dmg" << "";
        QTest::newRow("null installer address takes the default")
            << file(R"({"version":"1.2.0","platforms":{"macos":{"url":null}}})") << "New Update Available: v1.2.0"
            << "/downloads/velcarion-v1.2.0.dmg" << "";
        // A null url falls back to the default, but a platforms value that is no object, or a url
        // that is no text, fails the whole check.
        QTest::newRow("platforms not an object fails")
            << file(R"({"version":"1.2.0","platforms":"macos"})") << "" << "" << shortToast;
        QTest::newRow("installer address not a text fails")
            << file(R"({"version":"1.2.0","platforms":{"macos":{"url":7}}})") << "" << "" << shortToast;
        // A status that is not a success fails even when the body holds a newer version, as the
        // 500 row shows.
        QTest::newRow("404 fails") << ScriptedAnswer::jsonText(404, "{}") << "" << "" << shortToast;
        QTest::newRow("500 fails") << ScriptedAnswer::jsonText(500, R"({"version":"9.0.0"})") << "" << ""
                                   << shortToast;
        QTest::newRow("connection dropped fails") << ScriptedAnswer::hangUp() << "" << "" << shortToast;
        QTest::newRow("malformed JSON fails") << ScriptedAnswer::jsonText(200, "{\"version\": ") << "" << ""
                                              << shortToast;
        QTest::newRow("invalid UTF-8 fails")
            << ScriptedAnswer::jsonText(200, "{\"version\": \"9.\xff\xfe\"}") << "" << "" << shortToast;
        // The loop stops once the text reaches 10,000,000 bytes, and the trailing {} closes the
        // list, so the JSON is valid and over 10 MB.
        QByteArray hugeList = "[";
        while (hugeList.size() < 10 * 1000 * 1000)
            hugeList += "{\"version\":\"9.9.9\"},";
        hugeList += "{}]";
        // Although it is this large, it is handled like any other list: up to date, and not a
        // failure.
        QTest::newRow("a 10 MB list is no file") << ScriptedAnswer::jsonText(200, hugeList) << "" << "" << longToast;
        // Its own client waits 4 s, not the backend client's 30 s.
        QTest::newRow("a server that never answers times out") << ScriptedAnswer::hang() << "" << "" << shortToast;
        // A 204, or a 200 with an empty body, shows neither a dialog nor a toast.
        QTest::newRow("204 ends silently") << ScriptedAnswer::jsonText(204, "") << "" << "" << "";
        QTest::newRow("200 without a body ends silently") << ScriptedAnswer::jsonText(200, "") << "" << "" << "";
    }

    void versionFile()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, title);
        QFETCH(QString, installer);
        QFETCH(QString, toast);
        server.on("GET", versionPath, answer);
        QSignalSpy dialogs(ShellOverlay::instance(), &ShellOverlay::updateDialogRequested);
        QSignalSpy snacks(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        QObject screen;
        // The true argument asks for a toast when nothing is newer; the 20 s wait leaves room for
        // the hanging server's 4 s time-out.
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen, true), 20000);
        // A connection closed before any answer byte is resent once by Qt's network access, so a
        // dropped connection may be seen twice; every other answer is fetched exactly once.
        if (answer.dropBeforeHead)
            QVERIFY2(server.requestCount() == 1 || server.requestCount() == 2,
                     qPrintable(QString::number(server.requestCount())));
        else
            QCOMPARE(server.requestCount(), 1);
        // The version file is fetched without credentials.
        QVERIFY(server.lastRequest().headers.value("Authorization").isEmpty());

        // An empty title or toast column means the signal must not fire at all.
        QCOMPARE(dialogs.count(), title.isEmpty() ? 0 : 1);
        QCOMPARE(snacks.count(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty()) {
            QCOMPARE(snacks.first().at(0).toString(), toast);
            // Every toast row expects the same colour and the same third argument, whether the
            // version is up to date or the check failed.
            QCOMPARE(snacks.first().at(1).value<QColor>(), QColor(0xFF00C853));
            QCOMPARE(snacks.first().at(2).toInt(), 4000);
        }
        if (title.isEmpty())
            return;
        QCOMPARE(dialogs.first().at(0).toString(), title);
        // The showing flag is set as soon as the dialog is requested and stays set until
        // updateDialogClosed.
        QVERIFY(InAppUpdateService::isUpdateDialogShowing());
        // "Download & Update" opens the installer address.
        ShellOverlay::instance()->updateDialogClosed(true);
        QVERIFY(!InAppUpdateService::isUpdateDialogShowing());
        // The launch goes through the channel after the accept, so opened is polled rather than
        // checked at once.
        QTRY_COMPARE(opened.size(), 1);
        // Rows written with a leading slash are resolved against the server base; absolute
        // addresses must open unchanged.
        QCOMPARE(opened.first(), installer.startsWith('/') ? server.base() + installer : installer);
    }

    void dialogBody_data()
    {
        // The body is the changelog, else release_notes, else a fixed text, and is always followed
        // by bodyTail.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("body");
        QTest::newRow("changelog") << QByteArray(R"({"version":"1.1.0","changelog":"New player"})")
                                   << "New player" + bodyTail;
        QTest::newRow("release_notes") << QByteArray(R"({"version":"1.1.0","release_notes":"Faster"})")
                                       << "Faster" + bodyTail;
        QTest::newRow("neither") << QByteArray(R"({"version":"1.1.0"})")
                                 << "Bug fixes & performance improvements" + bodyTail;
    }

    void dialogBody()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, body);
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, file));
        QSignalSpy dialogs(ShellOverlay::instance(), &ShellOverlay::updateDialogRequested);
        QObject screen;
        // Called without the toast flag; a newer version shows the dialog all the same.
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(dialogs.first().at(1).toString(), body);
    }

    // Declining keeps nothing back, and an address the channel refuses is never launched.
    void laterOrUnopenableAddressOpensNothing()
    {
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, R"({"version":"1.1.0"})"));
        QObject screen;
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        ShellOverlay::instance()->updateDialogClosed(false); // "Later" or a tap outside
        QVERIFY(!InAppUpdateService::isUpdateDialogShowing());

        // From here the channel answers canLaunch with false.
        canLaunch = false;
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen)); // comes back at the next check
        QVERIFY(InAppUpdateService::isUpdateDialogShowing());
        ShellOverlay::instance()->updateDialogClosed(true);
        // Gives a launch time to arrive before the test asserts that none did.
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
    }

    void oneDialogAtATime()
    {
        // The 50 ms delay keeps the first fetch in flight while the second check starts.
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, R"({"version":"1.1.0"})").withHeadDelay(50));
        QSignalSpy dialogs(ShellOverlay::instance(), &ShellOverlay::updateDialogRequested);
        QObject screen;
        // Both checks are started before either is awaited, so they overlap.
        auto a = InAppUpdateService::checkForInAppUpdate(&screen);
        auto b = InAppUpdateService::checkForInAppUpdate(&screen);
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        // The two overlapping checks shared one fetch; the one after them fetched again.
        QCOMPARE(server.requestCount(), 2);
        // The third check found the same newer version while the first dialog was still showing,
        // so no second dialog was requested.
        QCOMPARE(dialogs.count(), 1);
    }

    void withoutScreenNothingIsShown_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("newer") << QByteArray(R"({"version":"1.1.0"})");
        QTest::newRow("not newer") << QByteArray(R"({"version":"1.0.0"})");
        // An array for platforms is no object, which takes the failure path.
        QTest::newRow("failure") << QByteArray(R"({"version":"1.1.0","platforms":[]})");
    }

    void withoutScreenNothingIsShown()
    {
        QFETCH(QByteArray, file);
        // The 100 ms delay leaves time to delete the screen while its fetch is still under way.
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, file).withHeadDelay(100));
        QSignalSpy dialogs(ShellOverlay::instance(), &ShellOverlay::updateDialogRequested);
        QSignalSpy snacks(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        // No screen at all, as the start sequence calls it.
        awaitTask(InAppUpdateService::checkForInAppUpdate(nullptr, true));
        // A screen that goes away while the file is fetched.
        auto *screen = new QObject;
        Task<void> check = InAppUpdateService::checkForInAppUpdate(screen, true);
        // Deleted while the fetch is pending; the check must notice that its screen is gone and
        // show nothing.
        delete screen;
        awaitTask(std::move(check));
        // Both checks still fetched the file; only showing the result is left out.
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(dialogs.count(), 0);
        QCOMPARE(snacks.count(), 0);
    }

private:
    // Each case scripts the version path anew; init clears it.
    TestServer server;
    // Addresses launched through the URL-opening channel, in order.
    QStringList opened;
    // The reply to canLaunch; init resets it to true.
    bool canLaunch = true;
};

QTEST_MAIN(UpdateCheckTest)
#include "test_update_check.moc"
