// Signing in and landing on Home, in the application as the host runs it (real window, real entry,
// real store) against the loopback test server: loads that overlap share one request; a load that
// starts after another has ended sends its own.

#include "main_screens_env.h"

#include "support/app_host.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/qml_warning_gate.h"

#include "services/secure_storage_service.h"

#include <QTimer>
#include <QtTest>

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

// JSON answers held back until the test releases them. A held answer is under way meanwhile: its head
// goes out at once, then a space every 250 ms (JSON allows white space before the value), so the
// client's limit on silence (4 s for the version file) never ends the wait however slow the machine
// is; the answer is complete only when released.
class HeldAnswers {
public:
    HeldAnswers()
    {
        m_keepAlive.setInterval(250);
        QObject::connect(&m_keepAlive, &QTimer::timeout, &m_keepAlive, [this] {
            for (HttpServerResponder &responder : m_held)
                responder.write(" ");
        });
    }

    TestServer::Handler holding(const Json &body)
    {
        return [this, text = QByteArray::fromStdString(body.dump())](const HttpServerRequest &, HttpServerResponder responder) {
            responder.sendHead(200, {{"Content-Type", "application/json; charset=utf-8"}}, std::nullopt);
            m_held.append(responder);
            m_bodies.append(text);
            m_keepAlive.start();
        };
    }

    bool isEmpty() const { return m_held.isEmpty(); }

    void release()
    {
        m_keepAlive.stop();
        for (qsizetype i = 0; i < m_held.size(); ++i) {
            m_held[i].write(m_bodies[i]);
            m_held[i].finish();
        }
        m_held.clear();
        m_bodies.clear();
    }

private:
    QTimer m_keepAlive;
    QList<HttpServerResponder> m_held;
    QList<QByteArray> m_bodies;
};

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

    void cleanup()
    {
        // The handlers hold on to the case's locals.
        server.clearScripts();
        host.reset();
    }

    // The curriculum and the version file are held until Home has started its own loads (its
    // entitlements refresh, started first, has been answered and shown), so every load overlaps the
    // one started before the sign-in: the version file's at the start, the curriculum's on the
    // sign-in screen.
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
        HeldAnswers held;
        const Json module{{"key", "m1"},
                          {"title", "Basics"},
                          {"videos", Json::array({Json{{"id", "v1"}, {"title", "Candles"}, {"durationSeconds", 60}}})}};
        server.handle("GET", curriculumPath, held.holding(Json{{"success", true}, {"modules", Json::array({module})}}));
        server.handle("GET", versionPath, held.holding(Json{{"version", "1.0.11"}}));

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

        held.release();
        QQuickItem *lecture = host->waitForVisible("continueLectureTitle");
        QVERIFY(lecture);
        QCOMPARE(lecture->property("text").toString(), QStringLiteral("Candles"));
        // The version file names a newer version: the main navigation's check shows it.
        auto *updateDialog = host->find<QObject>("updateDialog");
        QVERIFY(updateDialog);
        QTRY_VERIFY(updateDialog->property("opened").toBool());

        QCOMPARE(server.requestsTo(emailSignInPath).size(), 1);
        // The sign-in awaits its own refresh before Home opens: Home's is a new one.
        QCOMPARE(server.requestsTo(entitlementsPath).size(), 2);
        // The sign-in screen's load, joined by Home's.
        QCOMPARE(server.requestsTo(curriculumPath).size(), 1);
        // The start's check, joined by the sign-in screen's, the main navigation's and Home's.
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
