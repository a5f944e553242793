// Signing in and landing on Home, in the application as the host runs it (real window, real entry,
// real store) against the loopback test server: loads that overlap share one request; a load that
// starts after another has ended sends its own.

#include "main_screens_env.h"

#include "support/app_host.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/qml_warning_gate.h"

#include "services/secure_storage_service.h"

#include <QtTest>

#include <functional>

using namespace velcarion;
using namespace velcarion::test;

namespace {

Json entitledFor(int daysRemaining)
{
    return Json{{"success", true},
                {"hasCourseAccess", true},
                {"hasOfflineDrmAccess", true},
                {"validity", {{"status", "active"}, {"isLifetime", false}, {"daysRemaining", daysRemaining}}}};
}

} // namespace

class SignInLoadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTestPlatform(server, dir, QStringLiteral("fp-sign-in-loads"));
        useDocumentsFolder(dir, true);
        awaitTask(SecureStorageService::init());
    }

    void cleanup() { host.reset(); }

    // The curriculum and the version file are held until Home has started its own loads (its
    // entitlements refresh, started first, has been answered and shown), so every load overlaps the
    // one the sign-in screen started.
    void signInThenHomeSendsEachOverlappingLoadOnce()
    {
        server.on("POST", emailSignInPath,
                  ScriptedAnswer::json(200, Json{{"success", true},
                                                 {"token", "tok-loads"},
                                                 {"user", {{"id", "u1"}, {"name", "Ravi"}, {"email", "ravi@example.in"}}}}));
        int entitlementAnswers = 0;
        server.handle("GET", entitlementsPath, [&](const HttpServerRequest &request, HttpServerResponder responder) {
            // The sign-in's refresh, then Home's.
            TestServer::play(request, responder, ScriptedAnswer::json(200, entitledFor(++entitlementAnswers == 1 ? 10 : 99)));
        });
        QList<std::function<void()>> held;
        auto hold = [&](const ScriptedAnswer &answer) {
            return [&held, answer](const HttpServerRequest &request, HttpServerResponder responder) {
                held.append([request, responder, answer] { TestServer::play(request, responder, answer); });
            };
        };
        const Json module{{"key", "m1"},
                          {"title", "Basics"},
                          {"videos", Json::array({Json{{"id", "v1"}, {"title", "Candles"}, {"durationSeconds", 60}}})}};
        server.handle("GET", curriculumPath,
                      hold(ScriptedAnswer::json(200, Json{{"success", true}, {"modules", Json::array({module})}})));
        server.handle("GET", versionPath, hold(ScriptedAnswer::json(200, Json{{"version", "1.0.11"}})));

        host = std::make_unique<AppHost>(QSize(1000, 760));
        QVERIFY(host->waitUntilMounted());
        QQuickItem *link = host->waitForVisible("showEmailFormLink");
        QVERIFY(link);
        host->click(link);
        host->typeInto(host->waitForVisible("emailField"), "ravi@example.in");
        host->typeInto(host->find("passwordField"), "masterclass");
        host->click(host->find("emailSignInButton"));

        QVERIFY(host->waitForVisible("dashboardScreen"));
        QQuickItem *validity = host->waitForVisible("validityLine");
        QVERIFY(validity);
        QTRY_COMPARE(validity->property("text").toString(), QStringLiteral("99 days access remaining"));
        QVERIFY(host->find("continueLoadingCard")->isVisible());

        for (const auto &answer : std::exchange(held, {}))
            answer();
        QQuickItem *lecture = host->waitForVisible("continueLectureTitle");
        QVERIFY(lecture);
        QCOMPARE(lecture->property("text").toString(), QStringLiteral("Candles"));
        // The version file names a newer version: the main navigation's check shows it.
        QTRY_VERIFY(host->find<QObject>("updateDialog") && host->find<QObject>("updateDialog")->property("opened").toBool());

        QCOMPARE(server.requestsTo(emailSignInPath).size(), 1);
        // The sign-in awaits its own refresh before Home opens: Home's is a new one.
        QCOMPARE(server.requestsTo(entitlementsPath).size(), 2);
        // The sign-in screen's load, joined by Home's.
        QCOMPARE(server.requestsTo(curriculumPath).size(), 1);
        // The sign-in screen's check, joined by the main navigation's and Home's.
        QCOMPARE(server.requestsTo(versionPath).size(), 1);
        QVERIFY(held.isEmpty());
    }

private:
    QTemporaryDir dir;
    TestServer server;
    std::unique_ptr<AppHost> host;
};

VELCARION_WINDOW_TEST_MAIN(SignInLoadsTest)
#include "test_sign_in_loads.moc"
