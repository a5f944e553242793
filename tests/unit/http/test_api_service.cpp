// ApiService against a fake platform on loopback: the shared shape of an operation, the bearer
// header from the real encrypted store, the session-expired slot, the failure log line, the
// background decoding threshold, the time-out, and bad input that must end in a failure.

#include "support/await_task.h"
#include "core/http_client.h"
#include "core/settings.h"
#include "engine/plugin_registry.h"
#include "plugins/device_info/device_info_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "services/api_operation.h"
#include "services/api_service.h"
#include "services/secure_storage_service.h"
#include "support/test_server.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Exercises ApiService end to end through one probe operation built with api::run, answered by a
// TestServer on loopback whose answer each test scripts before awaiting the probe. initTestCase
// sets up the real preferences and device-information plugins so SecureStorageService works,
// points Settings at the server, and checks that the shared client uses that base URL. It also
// installs captureLog so tests can search what ApiService printed. init then clears the server's
// scripts and recorded requests, the captured lines, the session-expired slot and the stored
// token, so no test sees another's state. Results are read from ApiResponse's success, data and
// error, from the server's last request and from logLines.
const QString fallback = QStringLiteral("Failed to fetch the probe");
const QString probePath = QStringLiteral("/api/v1/app/probe");

// A small operation in the common shape: its data is the body's "data" member, which must be an object.
Task<ApiResponse<Json>> probe()
{
    // The request is passed as a lambda, so the call to the shared client happens inside api::run;
    // the rows of followsTheCommonShape show fallback becoming the error whenever the body gives
    // none that can be used.
    return api::run<Json>([] { return ApiService::instance().httpClient().get(probePath); },
                          [](const Json &body) {
                              const Json &data = body.at("data");
                              // Data that is not an object becomes a BodyError, whose text the
                              // "data of the wrong type" row expects to contain "type error".
                              if (!data.is_object())
                                  throw api::BodyError(QStringLiteral("type error: data must be an object"));
                              return data;
                          },
                          fallback);
}

// Filled by captureLog with every Qt message while it is installed; tests search it for
// ApiService's lines, and init empties it.
QStringList logLines;
// The handler that was in place before captureLog, kept so messages still reach it and
// cleanupTestCase can put it back.
QtMessageHandler previousHandler = nullptr;

// Records only the message text; the type and context are just passed on.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logLines << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class ApiServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null until initTestCase creates it; every test scripts its answers on it.
    TestServer *m_server = nullptr;

private slots:
    void initTestCase()
    {
        // The real store over the real preferences and device-information plugins, in a file of our own.
        PreferencesPlugin::install(m_dir.filePath("preferences.ini"));
        // A registrar named after the plugin's class, used only to register the device-information
        // plugin beneath the store.
        PluginRegistrar registrar(QString::fromLatin1(DeviceInfoPlugin::className), nullptr);
        DeviceInfoPlugin::registerWithRegistrar(&registrar);

        m_server = new TestServer(this);
        // Copies the current settings and changes only the base URL, so the override leaves every
        // other value as it was.
        SettingsValues settings = Settings::get();
        settings.platformBaseUrl = m_server->base();
        Settings::override(settings);
        // Confirms that the shared client sees the overridden base URL before any test sends a
        // request.
        QCOMPARE(ApiService::instance().httpClient().options().baseUrl, m_server->base());
        // Installed after the setup, so only messages from the tests land in logLines.
        previousHandler = qInstallMessageHandler(captureLog);
    }

    // Restores the handler saved in initTestCase, so later output goes where it went before.
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        m_server->clearScripts();
        m_server->clearRequests();
        logLines.clear();
        // Reset because some tests fill the slot with lambdas that capture locals; a leftover slot
        // would be called on a dead stack frame.
        ApiService::onSessionExpired() = nullptr;
        // With the token removed, each test starts without an authorization header.
        awaitTask(SecureStorageService::remove(QStringLiteral("auth_token")));
    }

    void isOneInstanceConfiguredForThePlatform()
    {
        // Getting the same address twice shows that instance() returns one shared object.
        QCOMPARE(&ApiService::instance(), &ApiService::instance());
        const HttpClientOptions &options = ApiService::instance().httpClient().options();
        QCOMPARE(options.connectTimeoutMs, 15000);
        QCOMPARE(options.receiveTimeoutMs, 30000);
        QCOMPARE(options.headers.value("accept"), QByteArray("application/json"));
        // Statuses up to 499 count as valid, so their bodies are read; 0 and the 5xx codes do not.
        for (int status : {200, 401, 404, 499})
            QVERIFY(options.validateStatus(status));
        for (int status : {0, 500, 503})
            QVERIFY(!options.validateStatus(status));
    }

    // Statuses below 500 are answers: the body decides. Everything else is the client's failure.
    void followsTheCommonShape_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error"); // exact text, or "~part" for a text containing part

        QTest::newRow("success") << ScriptedAnswer::json(200, {{"success", true}, {"data", {{"k", 1}}}}) << true << QString();
        // A failed body without an error string gives the operation's fallback text as the error.
        QTest::newRow("404 without error") << ScriptedAnswer::json(404, {{"success", false}}) << false << fallback;
        QTest::newRow("404 with error") << ScriptedAnswer::json(404, {{"success", false}, {"error", "x"}}) << false << "x";
        // success must be the boolean true: the text "true" and the number 1 both count as
        // failure.
        QTest::newRow("success as the text true") << ScriptedAnswer::json(200, {{"success", "true"}}) << false << fallback;
        QTest::newRow("success as 1") << ScriptedAnswer::json(200, {{"success", 1}}) << false << fallback;
        QTest::newRow("success missing") << ScriptedAnswer::json(200, {{"data", {{"k", 1}}}}) << false << fallback;
        // A null error is treated like a missing one, but an error of another type is a body fault
        // reported as a type error.
        QTest::newRow("error null") << ScriptedAnswer::json(400, {{"success", false}, {"error", nullptr}}) << false << fallback;
        QTest::newRow("error of the wrong type") << ScriptedAnswer::json(400, {{"success", false}, {"error", 7}}) << false
                                                 << "~type error";
        QTest::newRow("data of the wrong type") << ScriptedAnswer::json(200, {{"success", true}, {"data", "no"}}) << false
                                                << "~type error";
        // From 500 on, the body is ignored: its "hidden" error never surfaces, and the error names
        // the HTTP status instead.
        QTest::newRow("500 is the client's failure")
            << ScriptedAnswer::json(500, {{"success", true}, {"error", "hidden"}}) << false << "~HTTP 500";
        QTest::newRow("503 without body") << ScriptedAnswer::text(503, "") << false << "~HTTP 503";
    }

    void followsTheCommonShape()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(bool, success);
        QFETCH(QString, error);
        m_server->on("GET", probePath, answer);
        const ApiResponse<Json> response = awaitTask(probe());
        QCOMPARE(response.success, success);
        if (success) {
            QVERIFY(response.data);
            QCOMPARE((*response.data)["k"], Json(1));
            QVERIFY(!response.error);
        } else {
            QVERIFY(!response.data);
            QVERIFY(response.error);
            // A leading '~' marks a row whose error only has to contain the rest of the text.
            if (error.startsWith('~'))
                QVERIFY2(response.error->contains(error.mid(1)), qPrintable(*response.error));
            else
                QCOMPARE(*response.error, error);
        }
    }

    void logsFailuresWithStatusAndMessage()
    {
        m_server->on("GET", probePath, ScriptedAnswer::json(500, {{"success", false}}));
        const ApiResponse<Json> failed = awaitTask(probe());
        QVERIFY(!failed.success);
        // A 500 is logged as a failure, with its status followed by the client's message.
        QVERIFY(logLines.contains(QStringLiteral("[ApiService] HTTP Error: 500 HTTP 500 Internal Server Error")));

        // A failure without any response logs null for its status.
        logLines.clear();
        // hangUp gives no response at all; the text after "null " is not fixed, so only the prefix
        // is checked.
        m_server->on("GET", probePath, ScriptedAnswer::hangUp());
        QVERIFY(!awaitTask(probe()).success);
        QVERIFY(std::any_of(logLines.cbegin(), logLines.cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("[ApiService] HTTP Error: null "));
        }));

        // Answers below 500 are not failures of the client: nothing is logged for them.
        logLines.clear();
        m_server->on("GET", probePath, ScriptedAnswer::json(404, {{"success", false}}));
        QVERIFY(!awaitTask(probe()).success);
        QVERIFY(!logLines.join('\n').contains(QStringLiteral("HTTP Error")));
    }

    void unauthorisedAnswerCallsTheSessionExpiredSlot_data()
    {
        QTest::addColumn<bool>("slotFilled");
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("error"); // exact text, or "~part" for a text containing part
        // One scripted answer serves both probes of a row, because a script set with on() stays in
        // place until init clears it.
        const auto expired = ScriptedAnswer::json(401, {{"success", false}, {"error", "Session expired"}});
        QTest::newRow("slot filled") << true << expired << "Session expired";
        QTest::newRow("slot empty") << false << expired << "Session expired";
        // The status decides, not the body: a 401 whose JSON does not decode still ends the session.
        QTest::newRow("slot filled, malformed body")
            << true << ScriptedAnswer::jsonText(401, "{\"success\": fal") << "~Invalid JSON";
        QTest::newRow("slot filled, text body") << true << ScriptedAnswer::text(401, "Unauthorized")
                                                << "~expected a JSON object";
    }

    void unauthorisedAnswerCallsTheSessionExpiredSlot()
    {
        QFETCH(bool, slotFilled);
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, error);
        int calls = 0;
        if (slotFilled)
            ApiService::onSessionExpired() = [&calls] { ++calls; };
        m_server->on("GET", probePath, answer);
        const ApiResponse<Json> first = awaitTask(probe());
        const ApiResponse<Json> second = awaitTask(probe());
        // The operation still receives its 401 answer and reports it.
        QVERIFY(!first.success);
        QVERIFY(first.error);
        if (error.startsWith('~'))
            QVERIFY2(first.error->contains(error.mid(1)), qPrintable(*first.error));
        else
            QCOMPARE(*first.error, error);
        QVERIFY(!second.success);
        QCOMPARE(calls, slotFilled ? 2 : 0); // every 401 calls it again
        ApiService::onSessionExpired() = nullptr; // calls lives on this stack frame only

        // Other answers leave the slot alone.
        int later = 0;
        if (slotFilled)
            ApiService::onSessionExpired() = [&later] { ++later; };
        m_server->on("GET", probePath, ScriptedAnswer::json(403, {{"success", false}}));
        awaitTask(probe());
        // A malformed 403 body still fails the probe but, unlike a malformed 401, does not reach
        // the slot.
        m_server->on("GET", probePath, ScriptedAnswer::jsonText(403, "{nope"));
        awaitTask(probe());
        QCOMPARE(later, 0);
        ApiService::onSessionExpired() = nullptr;
    }

    // An answer is not a failure of the client: the "HTTP Error" line is only for failures.
    void unauthorisedAnswerIsNotLoggedAsAnError()
    {
        m_server->on("GET", probePath, ScriptedAnswer::json(401, {{"success", false}, {"error", "Session expired"}}));
        QVERIFY(!awaitTask(probe()).success);
        QVERIFY(!logLines.join('\n').contains(QStringLiteral("HTTP Error")));
        // The 401 still leaves a line under the [ApiService] prefix, just not an HTTP Error line.
        QVERIFY(logLines.join('\n').contains(QStringLiteral("[ApiService]")));
    }

    void sendsTheBearerHeaderReadFromTheStore()
    {
        m_server->on("GET", probePath, ScriptedAnswer::json(200, {{"success", true}, {"data", Json::object()}}));

        awaitTask(probe());
        // With no stored token no authorization header is sent, while the accept header from the
        // client options still is.
        QVERIFY(!m_server->lastRequest().headers.contains("authorization"));
        QCOMPARE(m_server->lastRequest().headers.value("accept"), QByteArray("application/json"));

        awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("tok-123")));
        awaitTask(probe());
        QCOMPARE(m_server->lastRequest().headers.value("authorization"), QByteArray("Bearer tok-123"));

        // The store is read for every request: a new token is used at once, a removed one is gone.
        awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("tok-456")));
        awaitTask(probe());
        QCOMPARE(m_server->lastRequest().headers.value("authorization"), QByteArray("Bearer tok-456"));

        // An empty token counts as no token, so no "Bearer" header with nothing after it is sent.
        awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), QString()));
        awaitTask(probe());
        QVERIFY(!m_server->lastRequest().headers.contains("authorization"));

        awaitTask(SecureStorageService::remove(QStringLiteral("auth_token")));
        awaitTask(probe());
        QVERIFY(!m_server->lastRequest().headers.contains("authorization"));
        // No token value may appear in the captured log lines.
        QVERIFY(!logLines.join('\n').contains(QStringLiteral("tok-")));
    }

    void decodesFrom51200BytesOffTheMainThread_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("onMainThread");
        QTest::newRow("51,199") << 51199 << true;
        QTest::newRow("51,200") << 51200 << false;
    }

    void decodesFrom51200BytesOffTheMainThread()
    {
        QFETCH(int, size);
        // The head is 31 bytes and the tail 3, so the 51199 row pads with 51165 'p' bytes and the
        // 51200 row with 51166, making each body exactly size bytes.
        const QByteArray head = "{\"success\":true,\"data\":{\"pad\":\"";
        const QByteArray tail = "\"}}";
        const QByteArray body = head + QByteArray(size - head.size() - tail.size(), 'p') + tail;
        QCOMPARE(body.size(), size);
        m_server->on("GET", probePath, ScriptedAnswer::jsonText(200, body));
        QMutex mutex;
        std::optional<bool> decodedOnMain;
        // The observer can be called from a worker thread, hence the mutex around the shared
        // optional.
        HttpClient::setDecodeObserver([&](qint64, bool onMain) {
            QMutexLocker lock(&mutex);
            decodedOnMain = onMain;
        });
        const ApiResponse<Json> response = awaitTask(probe());
        // Cleared at once, since the lambda captures locals of this test.
        HttpClient::setDecodeObserver(nullptr);
        QVERIFY(response.success);
        QCOMPARE((*response.data)["pad"].get<std::string>().size(), size_t(size - head.size() - tail.size()));
        QVERIFY(decodedOnMain);
        // A body of 51,199 bytes decodes on the main thread; from 51,200 bytes up, decoding moves
        // off it.
        QTEST(*decodedOnMain, "onMainThread");
    }

    void endsAtTheTimeOutWhenTheServerNeverAnswers()
    {
        // hang keeps the connection open without answering, so only the receive time-out can end
        // the probe.
        m_server->on("GET", probePath, ScriptedAnswer::hang());
        HttpClientOptions &options = ApiService::instance().httpClient().options();
        const int usual = options.receiveTimeoutMs;
        options.receiveTimeoutMs = 300; // the same rule as the 30 s, shortened for the test
        const ApiResponse<Json> response = awaitTask(probe());
        // Restored before the checks, so a failing QVERIFY, which returns early, cannot leave the
        // shared client with the short time-out.
        options.receiveTimeoutMs = usual;
        QVERIFY(!response.success);
        QVERIFY2(response.error->contains(QStringLiteral("timeout")), qPrintable(*response.error));
        QVERIFY(std::any_of(logLines.cbegin(), logLines.cend(), [](const QString &line) {
            // A time-out has no response, so, like a hang-up, it logs null as its status.
            return line.startsWith(QStringLiteral("[ApiService] HTTP Error: null No data received"));
        }));
    }

    void badInputEndsInTheOperationsFailure_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("error"); // a part of the error text

        QTest::newRow("malformed JSON") << ScriptedAnswer::jsonText(200, "{\"success\": true, \"data\": {") << "Invalid JSON";
        QTest::newRow("a list where an object is required")
            << ScriptedAnswer::jsonText(200, "[{\"success\": true}]") << "expected a JSON object";
        QTest::newRow("JSON text under another content type")
            << ScriptedAnswer::text(200, "{\"success\": true, \"data\": {}}") << "expected a JSON object";
        QTest::newRow("empty JSON body") << ScriptedAnswer::jsonText(200, "") << "expected a JSON object";
        QTest::newRow("invalid UTF-8 in JSON")
            << ScriptedAnswer::jsonText(200, "{\"success\": true, \"data\": {\"t\": \"\xff\xfe\"}}") << "Invalid JSON";
        // Grown by repeating one item until the text passes 10,000,000 bytes, then closed with an
        // empty object so it stays valid JSON.
        QByteArray huge = "{\"success\": false, \"items\": [";
        while (huge.size() < 10 * 1000 * 1000)
            huge += "{\"id\":123456,\"title\":\"Candlestick patterns\"},";
        huge += "{}]}";
        // Valid JSON with success false and no error, so the expected text is the fallback.
        QTest::newRow("10 MB body") << ScriptedAnswer::jsonText(200, huge) << fallback;
        // Dropping the last three bytes, "}]}", leaves the array and object open, so the JSON is
        // invalid.
        QTest::newRow("10 MB malformed body")
            << ScriptedAnswer::jsonText(200, huge.left(huge.size() - 3)) << "Invalid JSON";
        // Ten million bytes that are not JSON must end in a parse failure like any other bad body.
        QTest::newRow("10 MB of binary") << ScriptedAnswer::jsonText(200, QByteArray(10 * 1000 * 1000, '\x9c'))
                                         << "Invalid JSON";
    }

    void badInputEndsInTheOperationsFailure()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, error);
        m_server->on("GET", probePath, answer);
        // Allows up to 30000 ms, room for the 10 MB rows to be sent and decoded.
        const ApiResponse<Json> response = awaitTask(probe(), 30000);
        QVERIFY(!response.success);
        QVERIFY(!response.data);
        // value_or keeps the failure message printable when no error was set at all.
        QVERIFY2(response.error && response.error->contains(error), qPrintable(response.error.value_or("none")));
    }
};

// Runs under a QCoreApplication, which gives the event loop that the awaited tasks and the
// loopback server need.
QTEST_GUILESS_MAIN(ApiServiceTest)
#include "test_api_service.moc"
