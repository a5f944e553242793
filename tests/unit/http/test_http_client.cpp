// HttpClient against real loopback servers: decoding, addresses, hooks, status rule, time-outs,
// cancellation, lost connections, streamed bodies and the background decoding threshold.

#include "support/await_task.h"
#include "core/cancel_token.h"
#include "core/file_writer.h"
#include "core/http_body_stream.h"
#include "core/network_thread.h"
#include "core/http_client.h"
#include "support/test_server.h"

#include <QMutex>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace velcarion;
using namespace velcarion::test;

// Registers the three enums with Qt's meta-type system so they can serve as data-table columns
// through QTest::addColumn and QFETCH below.
Q_DECLARE_METATYPE(velcarion::ResponseType)
Q_DECLARE_METATYPE(velcarion::BodyKind)
Q_DECLARE_METATYPE(velcarion::HttpException::Kind)

namespace {

// Client options aimed at one loopback server, with 5 s connect and receive time-outs; tests about
// time-outs override receiveTimeoutMs on the returned copy.
HttpClientOptions optionsFor(const TestServer &server)
{
    HttpClientOptions options;
    options.baseUrl = server.base();
    options.connectTimeoutMs = 5000;
    options.receiveTimeoutMs = 5000;
    return options;
}

// A request whose body is handed out as a stream; cancelled through token when there is one.
HttpRequest streamRequest(std::shared_ptr<CancelToken> token = nullptr)
{
    HttpRequest request;
    request.responseType = ResponseType::Stream;
    // A null token leaves the request with no cancellation; the default argument gives exactly
    // that.
    request.cancelToken = std::move(token);
    return request;
}

// Notes when a request ends and how it failed.
Task<void> recordEnd(Task<HttpResponse> request, const QElapsedTimer *clock, qint64 *endedMs, int *kind)
{
    // kind becomes -2 on success, which differs from any HttpException::Kind cast to int and from
    // the -1 that timeOutNeverFiresEarly uses for a request that has not ended yet. endedMs is
    // written on either path, so any value other than -1 means the task has finished.
    try {
        co_await std::move(request);
        *kind = -2;
    } catch (const HttpException &e) {
        *kind = int(e.kind());
    }
    *endedMs = clock->elapsed();
}

// The failure a task ends with (the test fails when it succeeds).
template <typename T>
HttpException failureOf(Task<T> task, int timeoutMs = 10000)
{
    // timeoutMs is handed to awaitTask; the caught exception is returned by value so the caller
    // can inspect kind, message and the attached response. A task that completes normally falls
    // through to the std::runtime_error, which escapes into the test function.
    try {
        awaitTask(std::move(task), timeoutMs);
    } catch (const HttpException &error) {
        return error;
    }
    throw std::runtime_error("expected an HttpException");
}

// Reads a whole stream, recording the chunks; the failure (if any) is returned through error.
QByteArray drain(HttpBodyStream &stream, std::optional<HttpException> *error = nullptr, int *chunks = nullptr)
{
    // The loop stops at the first empty optional, which marks the end of the body. With error
    // null, a failure is rethrown to the caller. Otherwise it is stored and the bytes received up
    // to that point are returned, so a test can check the prefix that arrived before the failure.
    QByteArray all;
    try {
        for (;;) {
            std::optional<QByteArray> chunk = awaitTask(stream.next());
            if (!chunk)
                break;
            all += *chunk;
            if (chunks)
                ++*chunks;
        }
    } catch (const HttpException &e) {
        if (!error)
            throw;
        error->emplace(e);
    }
    return all;
}

// The bytes a generated answer is expected to carry from offset onward, built with
// ScriptedAnswer::patternByte, so any lost, repeated or reordered chunk shows up as a mismatch
// against the received body.
QByteArray pattern(qint64 offset, qint64 count)
{
    QByteArray data(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        data[i] = ScriptedAnswer::patternByte(offset + i);
    return data;
}

} // namespace

// Every slot starts its own TestServer and HttpClient, so no state carries over between rows; a
// slot ending in _data fills the table that the slot of the same name reads through QFETCH and
// QTEST.
class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the answer's Content-Type (empty means none is sent), its raw body, the
    // ResponseType asked for, the BodyKind the client must report and the expected value as
    // decodesBodies renders it.
    void decodesBodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ResponseType>("type");
        QTest::addColumn<BodyKind>("kind");
        QTest::addColumn<QString>("expected"); // JSON dump, or the text, or the bytes as Latin-1

        // The expected dump is the input itself, so the decoded JSON must keep members in their
        // received order and must print 3.0 back as 3.0, not 3.
        const QByteArray json = "{\"zeta\":1,\"alpha\":[true,null,3.0],\"mid\":\"x\"}";
        QTest::newRow("json keeps member order and 3.0")
            << QByteArray("application/json; charset=utf-8") << json << ResponseType::Json << BodyKind::Json
            << QString::fromUtf8(json);
        QTest::newRow("problem+json is json") << QByteArray("application/problem+json") << QByteArray("[1,2]")
                                              << ResponseType::Json << BodyKind::Json << QStringLiteral("[1,2]");
        QTest::newRow("json text value") << QByteArray("application/json") << QByteArray("\"hi\"") << ResponseType::Json
                                         << BodyKind::Json << QStringLiteral("\"hi\"");
        // A JSON content type with no body bytes gives BodyKind::None, and the expected string
        // stays empty for the default branch of the switch.
        QTest::newRow("empty json body is nothing") << QByteArray("application/json") << QByteArray() << ResponseType::Json
                                                    << BodyKind::None << QString();
        // Only JSON content types are parsed: text/html is returned as text even when
        // ResponseType::Json is asked for and the body is valid JSON.
        QTest::newRow("other content type is text") << QByteArray("text/html") << QByteArray("{\"success\":true}")
                                                    << ResponseType::Json << BodyKind::Text << QStringLiteral("{\"success\":true}");
        QTest::newRow("no content type is text") << QByteArray() << QByteArray("plain") << ResponseType::Json
                                                 << BodyKind::Text << QStringLiteral("plain");
        // The literal is split after \xfe because a hex escape would otherwise swallow the
        // following b as a further hex digit. Each of the two invalid bytes becomes one U+FFFD,
        // and the valid pair C3 A9 decodes to é.
        QTest::newRow("malformed utf-8 text is replaced")
            << QByteArray("text/plain") << QByteArray("a\xff\xfe" "b\xc3\xa9") << ResponseType::Json << BodyKind::Text
            << QStringLiteral("a\uFFFD\uFFFDb\u00E9");
        QTest::newRow("text type ignores json") << QByteArray("application/json") << QByteArray("{\"a\":1}")
                                                << ResponseType::Text << BodyKind::Text << QStringLiteral("{\"a\":1}");
        // The length 3 is given explicitly because the leading NUL would otherwise end the
        // literal. The expected string is built with fromLatin1, so toLatin1 in decodesBodies
        // gives back exactly these three bytes.
        QTest::newRow("bytes stay raw") << QByteArray("application/json") << QByteArray("\x00\x01{", 3)
                                        << ResponseType::Bytes << BodyKind::Bytes << QString::fromLatin1("\x00\x01{", 3);
    }

    void decodesBodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(ResponseType, type);
        QFETCH(QString, expected);
        TestServer server;
        ScriptedAnswer answer = ScriptedAnswer::bytes(body);
        // Any Content-Type the scripted answer already carries is dropped first, so the "no
        // content type" row really sends none.
        answer.headers.remove("Content-Type");
        if (!contentType.isEmpty())
            answer.headers.set("Content-Type", contentType);
        server.on("GET", "/body", answer);
        HttpClient client(optionsFor(server));
        HttpRequest request;
        request.responseType = type;
        const HttpResponse response = awaitTask(client.get("/body", request));
        QCOMPARE(response.status, 200);
        // QTEST compares the reported kind with the row's "kind" column, which is why that column
        // is not fetched above.
        QTEST(response.kind, "kind");
        // The expected string is compared in the form that matches the decoded kind: a JSON dump,
        // the text, or Latin-1 bytes. Rows expecting None must leave expected empty.
        switch (response.kind) {
        case BodyKind::Json: QCOMPARE(QString::fromStdString(response.json.dump()), expected); break;
        case BodyKind::Text: QCOMPARE(response.text, expected); break;
        case BodyKind::Bytes: QCOMPARE(response.bytes, expected.toLatin1()); break;
        default: QVERIFY(expected.isEmpty());
        }
    }

    // A JSON body that does not parse fails as BadBody, and the exception still carries the
    // response with the raw body as text.
    void malformedJsonFailsWithTheBodyAttached()
    {
        TestServer server;
        server.on("GET", "/bad", ScriptedAnswer::jsonText(200, "{\"success\": tru"));
        HttpClient client(optionsFor(server));
        const HttpException error = failureOf(client.get("/bad"));
        QCOMPARE(error.kind(), HttpException::Kind::BadBody);
        QVERIFY(error.response());
        QCOMPARE(error.response()->text, QStringLiteral("{\"success\": tru"));
    }

    // Checks query encoding, header merging, JSON request bodies and absolute addresses against
    // two servers, one reached through baseUrl and one through a full URL.
    void buildsRequests()
    {
        TestServer server;
        TestServer other;
        server.on("POST", "/api/v1/app/notes", ScriptedAnswer::json(201, {{"ok", true}}));
        other.on("GET", "/elsewhere", ScriptedAnswer::json(200, {{"other", true}}));

        HttpClientOptions options = optionsFor(server);
        options.headers.set("Accept", "application/json");
        options.headers.set("X-Default", "d");
        HttpClient client(options);

        HttpRequest request;
        // The values contain &, +, = and a non-ASCII letter, so they must be encoded in the query
        // string; the server-side queryValue calls must decode them back exactly.
        request.query = {{"subject", "Price Action & Risk"}, {"videoId", "a+b=c"}, {"name", "José"}};
        // A lower-case name set on the request replaces the default set as "X-Default": header
        // names are matched without regard to case, and request headers win.
        request.headers.set("x-default", "overridden");
        Json body = Json::object();
        body["zeta"] = 1;
        body["alpha"] = 2450.0;
        const HttpResponse response = awaitTask(client.post("/api/v1/app/notes", body, request));
        QCOMPARE(response.status, 201);

        const HttpServerRequest seen = server.lastRequest();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/api/v1/app/notes"));
        QCOMPARE(seen.queryValue("subject"), QStringLiteral("Price Action & Risk"));
        QCOMPARE(seen.queryValue("videoId"), QStringLiteral("a+b=c"));
        QCOMPARE(seen.queryValue("name"), QStringLiteral("José"));
        QCOMPARE(seen.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(seen.headers.value("x-default"), QByteArray("overridden"));
        // Sending a Json body sets the request's content type to application/json.
        QCOMPARE(seen.headers.value("content-type"), QByteArray("application/json"));
        // The serialized body keeps insertion order (zeta before alpha) and writes 2450.0 with its
        // decimal point.
        QCOMPARE(seen.body, QByteArray("{\"zeta\":1,\"alpha\":2450.0}"));

        // An absolute address goes where it says, with the same default headers.
        const HttpResponse elsewhere = awaitTask(client.get(other.url("/elsewhere")));
        // The URL from other.url() is used as given instead of being joined to baseUrl.
        QCOMPARE(elsewhere.json["other"], Json(true));
        QCOMPARE(other.lastRequest().headers.value("x-default"), QByteArray("d"));
        // The main server still counts only the POST, which shows the absolute request went
        // nowhere near it.
        QCOMPARE(server.requestCount(), 1);
    }

    void appliesTheStatusRule_data()
    {
        // upTo499 swaps the default status rule for one accepting 1 to 499; accepted says whether
        // the request must succeed.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("upTo499");
        QTest::addColumn<bool>("accepted");
        // Under the default rule 200 is accepted and every 4xx and 5xx row is refused.
        QTest::newRow("200 default") << 200 << false << true;
        QTest::newRow("404 default") << 404 << false << false;
        QTest::newRow("404 up to 499") << 404 << true << true;
        QTest::newRow("401 up to 499") << 401 << true << true;
        QTest::newRow("499 up to 499") << 499 << true << true;
        // Qt's network access files each of these statuses under an error code of its own; all are answers.
        for (int status : {400, 402, 403, 405, 406, 407, 408, 409, 410, 411, 412, 413, 415, 416, 418, 422, 429, 451})
            QTest::addRow("%d up to 499", status) << status << true << true;
        QTest::newRow("400 default") << 400 << false << false;
        QTest::newRow("407 default") << 407 << false << false;
        // Statuses above 499 stay refused under the custom rule, for example 501 fails the s <=
        // 499 test.
        QTest::newRow("501 up to 499") << 501 << true << false;
        QTest::newRow("599 up to 499") << 599 << true << false;
        QTest::newRow("500 up to 499") << 500 << true << false;
        QTest::newRow("503 up to 499") << 503 << true << false;
    }

    void appliesTheStatusRule()
    {
        QFETCH(int, status);
        QFETCH(bool, upTo499);
        QFETCH(bool, accepted);
        TestServer server;
        server.on("GET", "/s", ScriptedAnswer::json(status, {{"error", "e"}}));
        HttpClientOptions options = optionsFor(server);
        if (upTo499)
            options.validateStatus = [](int s) { return s > 0 && s <= 499; };
        HttpClient client(options);
        if (accepted) {
            // An accepted 4xx comes back as a normal response with its decoded JSON body.
            const HttpResponse response = awaitTask(client.get("/s"));
            QCOMPARE(response.status, status);
            QCOMPARE(response.json["error"], Json("e"));
        } else {
            const HttpException error = failureOf(client.get("/s"));
            // A refused status fails as BadResponse, keeps the whole response, and puts the status
            // number into what() for logs.
            QCOMPARE(error.kind(), HttpException::Kind::BadResponse);
            QVERIFY(error.response());
            QCOMPARE(error.response()->status, status);
            QCOMPARE(error.response()->json["error"], Json("e")); // the refused answer keeps its body
            QVERIFY(QString::fromUtf8(error.what()).contains(QString::number(status)));
        }
    }

    // Two hook sets are added in order. Request hooks run in registration order, each getting the
    // request as the previous one returned it. A response hook runs only for accepted answers and
    // may change what the caller sees. An error hook runs for refused ones and gets the exception
    // with its response.
    void runsHooksInOrder()
    {
        TestServer server;
        server.on("GET", "/ok", ScriptedAnswer::json(200, {{"n", 1}}));
        server.on("GET", "/fail", ScriptedAnswer::json(500, {{"n", 2}}));
        HttpClient client(optionsFor(server));
        QStringList trace;
        client.addHooks(HttpHooks{
            [&trace](HttpRequest request) -> Task<HttpRequest> {
                // The request is sent only after this hook's co_await finishes, because both the
                // second hook and the server see the header it sets afterwards.
                co_await delay(20); // a hook that waits, as a store read does
                trace << QStringLiteral("request ") + request.path;
                request.headers.set("X-Hooked", "1");
                co_return request;
            },
            [&trace](HttpResponse response) -> Task<HttpResponse> {
                trace << QStringLiteral("response %1").arg(response.status);
                // A change made here reaches the caller, as the check on "seen" below shows.
                response.json["seen"] = true;
                co_return response;
            },
            [&trace](const HttpException &error) -> Task<void> {
                trace << QStringLiteral("error %1").arg(error.response() ? error.response()->status : 0);
                co_return;
            }});
        // Hooks in a set may be left null; this set adds only a request hook, and the missing
        // response and error hooks are skipped.
        client.addHooks(HttpHooks{[&trace](HttpRequest request) -> Task<HttpRequest> {
                                      trace << QStringLiteral("second sees ") + QString::fromUtf8(request.headers.value("x-hooked"));
                                      co_return request;
                                  },
                                  nullptr, nullptr});

        const HttpResponse response = awaitTask(client.get("/ok"));
        QCOMPARE(response.json["seen"], Json(true));
        QCOMPARE(server.lastRequest().headers.value("x-hooked"), QByteArray("1"));
        QCOMPARE(failureOf(client.get("/fail")).kind(), HttpException::Kind::BadResponse);
        // The 500 answer is refused by the default rule, so it reaches the error hook ("error
        // 500") and never the response hook.
        QCOMPARE(trace, QStringList({"request /ok", "second sees 1", "response 200", "request /fail", "second sees 1",
                                     "error 500"}));
    }

    void timesOut_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<int>("clientTimeoutMs");
        QTest::addColumn<int>("requestTimeoutMs"); // -1: none
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("never answers") << ScriptedAnswer::hang() << 300 << -1 << true;
        // A request time-out of 300 ms wins over the client's 60 s, so the hang fails quickly.
        QTest::newRow("per-request override is shorter") << ScriptedAnswer::hang() << 60000 << 300 << true;
        // The first 1000 bytes arrive and then nothing more does; the time-out must fire during
        // the body, not only while waiting for the head.
        QTest::newRow("stalls mid-body") << ScriptedAnswer::bytes(QByteArray(4096, 'b')).stallAfterBytes(1000) << 300 << -1 << true;
        QTest::newRow("slow head within the time-out")
            << ScriptedAnswer::json(200, {{"ok", true}}).withHeadDelay(100) << 3000 << -1 << false;
        // A 400 ms head delay would break the client's 100 ms limit, so success shows the
        // request's 5000 ms value is the one used.
        QTest::newRow("per-request override is longer")
            << ScriptedAnswer::json(200, {{"ok", true}}).withHeadDelay(400) << 100 << 5000 << false;
        // The time-out is a wait between chunks, not for the whole body.
        QTest::newRow("slow body keeps arriving")
            << ScriptedAnswer::bytes(QByteArray(2000, 'c')).withParts(200, 60) << 400 << -1 << false;
    }

    void timesOut()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(int, clientTimeoutMs);
        QFETCH(int, requestTimeoutMs);
        QFETCH(bool, timesOut);
        TestServer server;
        server.on("GET", "/t", answer);
        HttpClientOptions options = optionsFor(server);
        options.receiveTimeoutMs = clientTimeoutMs;
        HttpClient client(options);
        HttpRequest request;
        // -1 leaves receiveTimeoutMs unset on the request, so the client option applies.
        if (requestTimeoutMs >= 0)
            request.receiveTimeoutMs = requestTimeoutMs;
        if (timesOut) {
            const HttpException error = failureOf(client.get("/t", request));
            // A receive time-out reports Kind::ReceiveTimeout, and isTimeout() must agree with it.
            QCOMPARE(error.kind(), HttpException::Kind::ReceiveTimeout);
            QVERIFY(error.isTimeout());
        } else {
            QCOMPARE(awaitTask(client.get("/t", request)).status, 200);
        }
    }

    // A named time-out is a lower bound: the failure never comes before it (coarse timers may fire
    // up to 5 % early, depending on where the wake-up falls). Several clients at different phases.
    void timeOutNeverFiresEarly()
    {
        // Twelve clients with limits of 900 + 97 * i ms, from 900 ms for i = 0 up to 1967 ms for i
        // = 11, started 13 ms apart, so their deadlines fall at different points relative to any
        // timer tick.
        TestServer server;
        server.on("GET", "/t", ScriptedAnswer::hang());
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<HttpClient>> clients;
        std::vector<Task<void>> waits;
        // All four vectors are sized before the loop because recordEnd keeps pointers into ended
        // and kinds; growing them would move the elements those pointers refer to.
        std::vector<qint64> started(12), ended(12, -1);
        std::vector<int> kinds(12, -1);
        for (int i = 0; i < 12; ++i) {
            HttpClientOptions options = optionsFor(server);
            options.receiveTimeoutMs = 900 + 97 * i;
            // Each client lives in its own unique_ptr, so its address stays fixed while its
            // request runs, and the vector keeps it alive until the test ends.
            clients.push_back(std::make_unique<HttpClient>(options));
            started[i] = clock.elapsed();
            // The start time is taken just before get(), and recordEnd stamps the end with the
            // same clock, so ended - started is the time the request took.
            waits.push_back(recordEnd(clients.back()->get("/t"), &clock, &ended[i], &kinds[i]));
            QTest::qWait(13);
        }
        // Waits up to 10 s for every request to finish, that is, until no -1 is left in ended.
        QTRY_VERIFY_WITH_TIMEOUT(std::count(ended.begin(), ended.end(), -1) == 0, 10000);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(kinds[i], int(HttpException::Kind::ReceiveTimeout));
            // Example: client 3 has a 1191 ms limit, so a failure after only 1190 ms fails this
            // check.
            QVERIFY2(ended[i] - started[i] >= 900 + 97 * i,
                     qPrintable(QStringLiteral("time-out %1 ms failed after %2 ms").arg(900 + 97 * i).arg(ended[i] - started[i])));
        }
    }

    void connectTimesOut()
    {
        // A listening socket whose backlog is full and which never accepts: the handshake never completes.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The socket is bound to loopback with port 0 from the zeroed address, so the system
        // chooses a free port, which getsockname then reads back.
        QVERIFY(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // Backlog 0, and accept is never called on fd.
        QCOMPARE(::listen(fd, 0), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        const quint16 port = ntohs(address.sin_port);
        QList<QTcpSocket *> fillers;
        // Four sockets that the listener never accepts fill its queue before the client tries, and
        // the 100 ms wait gives them time to connect.
        for (int i = 0; i < 4; ++i) {
            fillers << new QTcpSocket(this);
            fillers.last()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTest::qWait(100);

        HttpClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        options.connectTimeoutMs = 300;
        // With a 60 s receive limit, only the 300 ms connect limit can end the request within
        // failureOf's 10 s wait.
        options.receiveTimeoutMs = 60000;
        HttpClient client(options);
        const HttpException error = failureOf(client.get("/x"));
        // The filler sockets and the listener are released before the comparison, so they are
        // freed even when the check fails.
        qDeleteAll(fillers);
        ::close(fd);
        QCOMPARE(error.kind(), HttpException::Kind::ConnectTimeout);
    }

    void reportsLostConnections_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        // The three rows cover a connection lost before any head, one lost inside a Content-Length
        // body, and one lost inside a chunked body; each must surface as the same kind.
        QTest::newRow("closed before the head") << ScriptedAnswer::hangUp();
        QTest::newRow("dropped mid-body") << ScriptedAnswer::bytes(QByteArray(10000, 'd')).dropAfterBytes(3000);
        QTest::newRow("chunked body cut") << ScriptedAnswer::bytes(QByteArray(10000, 'd')).withChunked(1000).dropAfterBytes(3000);
    }

    void reportsLostConnections()
    {
        QFETCH(ScriptedAnswer, answer);
        TestServer server;
        server.on("GET", "/lost", answer);
        HttpClient client(optionsFor(server));
        // Every way of losing the connection maps to Kind::Connection.
        QCOMPARE(failureOf(client.get("/lost")).kind(), HttpException::Kind::Connection);
    }

    void refusedConnectionIsAConnectionFailure()
    {
        // The server is created and destroyed in the inner scope, so the port it used has no
        // listener when the client connects.
        quint16 port = 0;
        {
            TestServer gone;
            port = gone.port();
        }
        HttpClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        HttpClient client(options);
        QCOMPARE(failureOf(client.get("/x")).kind(), HttpException::Kind::Connection);
    }

    void verifiesCertificates()
    {
        // The test is skipped rather than failed when Qt has no TLS backend or the openssl tool
        // cannot make a certificate.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QTemporaryDir dir;
        const QString key = dir.filePath("key.pem");
        const QString cert = dir.filePath("cert.pem");
        const int made = QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                                       "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                                       "-addext", "subjectAltName=IP:127.0.0.1"});
        if (made != 0)
            QSKIP("openssl cannot make a certificate here");
        QFile keyFile(key);
        QFile certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls;
        tls.setLocalCertificate(QSslCertificate(&certFile));
        // QSsl::Rsa matches the rsa:2048 key that openssl was asked to make.
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(tls);
        bool answered = false;
        // The server writes a valid answer as soon as any request data arrives, so answered
        // becomes true only if the client sent a request over the TLS connection.
        connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, &answered] {
                    answered = true;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                });
            }
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));

        HttpClientOptions options;
        options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
        HttpClient client(options);
        const HttpException error = failureOf(client.get("/secure"));
        // The refused certificate shows up as a Connection failure, and since answered stays
        // false, no request bytes were sent.
        QCOMPARE(error.kind(), HttpException::Kind::Connection); // a self-signed certificate is refused
        QVERIFY(!answered);
    }

    void cancels_data()
    {
        QTest::addColumn<bool>("beforeSending");
        QTest::newRow("before the request") << true;
        QTest::newRow("while waiting for the head") << false;
    }

    void cancels()
    {
        QFETCH(bool, beforeSending);
        TestServer server;
        server.on("GET", "/wait", ScriptedAnswer::hang());
        HttpClient client(optionsFor(server));
        auto token = CancelToken::create();
        HttpRequest request;
        request.cancelToken = token;
        // When the token is cancelled before get() is called, the request must fail without
        // reaching the server at all.
        if (beforeSending)
            token->cancel(QStringLiteral("stopped by the user"));
        Task<HttpResponse> pending = client.get("/wait", request);
        if (!beforeSending) {
            // Cancelling only after the server has seen the request tests cancellation of a
            // request already waiting for a head that never comes.
            QVERIFY(server.waitForRequests(1));
            token->cancel(QStringLiteral("stopped by the user"));
        }
        // The 2 s limit is shorter than the 5 s receive time-out, so only the cancellation can end
        // the request in time.
        const HttpException error = failureOf(std::move(pending), 2000);
        QCOMPARE(error.kind(), HttpException::Kind::Cancel);
        // The reason given to cancel() becomes the exception's message.
        QCOMPARE(error.message(), QStringLiteral("stopped by the user"));
        QCOMPARE(server.requestCount(), beforeSending ? 0 : 1);
    }

    void streamsChunksInOrder_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("content-length") << false;
        QTest::newRow("chunked") << true;
    }

    void streamsChunksInOrder()
    {
        QFETCH(bool, chunked);
        // 6 MiB plus 123 bytes, so the body does not end on a round chunk boundary.
        const qint64 total = 6 * 1024 * 1024 + 123;
        TestServer server;
        ScriptedAnswer answer = ScriptedAnswer::generated(total);
        // With 64 KiB chunked encoding the answer has no Content-Length, which the header check
        // below confirms.
        if (chunked)
            answer.withChunked(65536);
        server.on("GET", "/video", answer);
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        const HttpResponse response = awaitTask(client.get("/video", request));
        // With ResponseType::Stream the response arrives once the head is in, and the body is read
        // through response.stream.
        QCOMPARE(response.kind, BodyKind::Stream);
        QCOMPARE(response.headers.value("content-length").isEmpty(), chunked);
        int chunks = 0;
        const QByteArray body = drain(*response.stream, nullptr, &chunks);
        QCOMPARE(body.size(), total);
        QVERIFY(body == pattern(0, total));
        // More than one chunk shows the body was handed out piece by piece instead of in one
        // block.
        QVERIFY(chunks > 1);
        // The end stays the end.
        QCOMPARE(awaitTask(response.stream->next()), std::optional<QByteArray>());
    }

    void streamEndsInFailures_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<HttpException::Kind>("kind");
        QTest::addColumn<qint64>("delivered"); // bytes handed out before the failure
        // Every row fails after the same 30000 bytes; delivered is the exact byte count the reader
        // must receive before the error.
        QTest::newRow("stall between chunks") << ScriptedAnswer::generated(100000).stallAfterBytes(30000)
                                              << HttpException::Kind::ReceiveTimeout << 30000LL;
        QTest::newRow("dropped connection") << ScriptedAnswer::generated(100000).dropAfterBytes(30000)
                                            << HttpException::Kind::Connection << 30000LL;
        QTest::newRow("dropped chunked connection")
            << ScriptedAnswer::generated(100000).withChunked(10000).dropAfterBytes(30000)
            << HttpException::Kind::Connection << 30000LL;
    }

    void streamEndsInFailures()
    {
        QFETCH(ScriptedAnswer, answer);
        TestServer server;
        server.on("GET", "/video", answer);
        HttpClientOptions options = optionsFor(server);
        // The client's 60 s limit cannot fire during the test, so a ReceiveTimeout can only come
        // from the request's own 300 ms.
        options.receiveTimeoutMs = 60000;
        HttpClient client(options);
        HttpRequest request = streamRequest();
        request.receiveTimeoutMs = 300; // the per-request wait between chunks
        const HttpResponse response = awaitTask(client.get("/video", request));
        std::optional<HttpException> error;
        const QByteArray body = drain(*response.stream, &error);
        QVERIFY(error);
        QTEST(error->kind(), "kind");
        // All 30000 bytes sent before the failure reach the reader before the error, and only then
        // does the error come.
        QTEST(qint64(body.size()), "delivered");
        QVERIFY(body == pattern(0, body.size()));
    }

    void cancelsMidStream()
    {
        TestServer server;
        // 64 MiB cannot arrive in full before the token is cancelled, so data is still in flight.
        server.on("GET", "/video", ScriptedAnswer::generated(64LL * 1024 * 1024));
        HttpClient client(optionsFor(server));
        auto token = CancelToken::create();
        HttpRequest request = streamRequest(token);
        const HttpResponse response = awaitTask(client.get("/video", request));
        const std::optional<QByteArray> first = awaitTask(response.stream->next());
        QVERIFY(first && !first->isEmpty());
        token->cancel();
        // Buffered data is not handed out after a cancellation.
        const HttpException error = failureOf(response.stream->next());
        QCOMPARE(error.kind(), HttpException::Kind::Cancel);
        // The stream stays cancelled: a second next() fails the same way instead of returning data
        // or the end.
        QCOMPARE(failureOf(response.stream->next()).kind(), HttpException::Kind::Cancel);
        // Cancelling also closes the connection on the server's side.
        QVERIFY(QTest::qWaitFor([&] { return server.server().openConnectionCount() == 0; }));
    }

    void cancelWakesAWaitingReader()
    {
        TestServer server;
        // The head is sent and then no body bytes at all, so the first next() must wait.
        server.on("GET", "/video", ScriptedAnswer::generated(1000).stallAfterBytes(0));
        HttpClient client(optionsFor(server));
        auto token = CancelToken::create();
        HttpRequest request = streamRequest(token);
        const HttpResponse response = awaitTask(client.get("/video", request));
        Task<std::optional<QByteArray>> waiting = response.stream->next();
        QTest::qWait(50);
        // After 50 ms the read is still pending, so the cancellation below must be what wakes it.
        QVERIFY(!waiting.isDone());
        token->cancel();
        // The 2 s limit is below the 5 s receive time-out, so only the cancellation can end the
        // wait in time.
        QCOMPARE(failureOf(std::move(waiting), 2000).kind(), HttpException::Kind::Cancel);
    }

    // While the reader is busy, the network stops reading: a 512 MiB body does not pile up in memory.
    void streamReadsOnlyAsFastAsTheReader()
    {
        const qint64 total = 512LL * 1024 * 1024;
        qint64 served = 0;
        TestServer server;
        // The handler produces the body on demand: each call supplies at most maxBytes, and served
        // counts everything handed to the connection so far.
        server.handle("GET", "/huge", [&](const HttpServerRequest &, HttpServerResponder responder) {
            responder.sendHead(200, {{"Content-Type", "application/octet-stream"}}, total);
            responder.stream([&](qint64 maxBytes) {
                // The last call returns the remainder; once served reaches total, count is 0.
                const qint64 count = qMin(maxBytes, total - served);
                served += count;
                return QByteArray(count, 'h');
            });
        });
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        const HttpResponse response = awaitTask(client.get("/huge", request));
        // Only one chunk is read, and received is its size.
        qint64 received = awaitTask(response.stream->next())->size();
        QTest::qWait(500); // the reader is busy; the producer gets every chance to run ahead
        // If the client kept reading while the reader was idle, served - received would grow
        // toward 512 MiB; it must stay under 64 MiB.
        QVERIFY2(served - received < 64LL * 1024 * 1024, qPrintable(QString::number(served - received)));
        // The stream is closed so the rest of the 512 MiB is not read before the server goes away.
        response.stream->close();
    }

    void rejectedStreamStatusRaisesAndCloses()
    {
        TestServer server;
        // A 503 on a streamed request fails like any refused status, with its status kept on the
        // attached response.
        server.on("GET", "/video", ScriptedAnswer::generated(1000, 503));
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        const HttpException error = failureOf(client.get("/video", request));
        QCOMPARE(error.kind(), HttpException::Kind::BadResponse);
        QCOMPARE(error.response()->status, 503);
    }

    // A reader may fall behind for longer than the receive time-out: the network thread stops
    // reading meanwhile, so no time-out runs; the body then arrives whole, in chunks of at most
    // chunkSize.
    void slowReaderIsNoStall()
    {
        // 8 MiB plus 7 bytes, which cannot arrive in the short time before the reader pauses.
        const qint64 total = 8LL * 1024 * 1024 + 7;
        TestServer server;
        server.on("GET", "/video", ScriptedAnswer::generated(total));
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        // Long enough that a loaded machine's scheduling gaps between two parts stay under it.
        request.receiveTimeoutMs = 1000;
        const HttpResponse response = awaitTask(client.get("/video", request));
        QByteArray body = *awaitTask(response.stream->next());
        // 2500 ms is well past the 1000 ms limit; any time-out counted during the pause would show
        // up below as a failure.
        QTest::qWait(2500); // busy with something else, well past the time-out
        // largest starts with the first chunk's size, so every chunk is checked against chunkSize.
        qint64 largest = body.size();
        try {
            while (std::optional<QByteArray> chunk = awaitTask(response.stream->next())) {
                largest = std::max(largest, qint64(chunk->size()));
                body += *chunk;
            }
        } catch (const HttpException &error) {
            // Any failure is turned into a test failure that shows the exception's message.
            QFAIL(qPrintable(error.message()));
        }
        QCOMPARE(body.size(), total);
        QVERIFY(body == pattern(0, total));
        QVERIFY(largest <= HttpBodyStream::chunkSize);
    }

    // A transfer's threads (receiving, writing) run at a lower priority than the window's, so frames
    // are not kept waiting for the cores; the UI thread keeps its own.
    void transferThreadsYieldToTheWindow()
    {
        TestServer server;
        server.on("GET", "/video", ScriptedAnswer::generated(300000));
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        const HttpResponse response = awaitTask(client.get("/video", request));
        QTemporaryDir dir;
        // Copies the stream into a file through FileWriter, so a writer thread runs alongside the
        // network thread. It returns false as soon as opening or any write fails, and otherwise
        // returns the result of close().
        const auto save = [](HttpBodyStream &body, QString path) -> Task<bool> {
            FileWriter file;
            if (!file.open(path, QIODevice::WriteOnly))
                co_return false;
            while (std::optional<QByteArray> chunk = co_await body.next()) {
                if (!co_await file.write(std::move(*chunk)))
                    co_return false;
            }
            co_return co_await file.close();
        };
        QVERIFY(awaitTask(save(*response.stream, dir.filePath(QStringLiteral("video")))));

        // Niceness per thread, from /proc: field 19 of each task's stat, counted after the name.
        QMap<QString, QList<int>> niceness;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The name in parentheses may itself contain spaces or parentheses, so the fields are
            // taken after the last ')' plus the following space.
            const qsizetype close = line.lastIndexOf(')');
            // The first entry of fields is field 3 (the state), so index 16 is field 19, the
            // niceness.
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            const QString name = QString::fromUtf8(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
            // The main thread's task id equals the process id; it is filed under "main" because
            // its name is the program's name.
            niceness[tid == QString::number(QCoreApplication::applicationPid()) ? QStringLiteral("main") : name]
                << fields.value(16).toInt();
        }
        // Exactly one main thread, still at niceness 0.
        QCOMPARE(niceness.value(QStringLiteral("main")), QList<int>{0});
        // The kernel keeps at most 15 characters of a thread name, so the network thread's name
        // appears cut short like this.
        QVERIFY2(!niceness.value(QStringLiteral("velcarion-netwo")).isEmpty(), qPrintable(niceness.keys().join(',')));
        QVERIFY2(!niceness.value(QStringLiteral("FileWriters")).isEmpty(), qPrintable(niceness.keys().join(',')));
        // Every thread of both kinds must have positive niceness, that is, a lower priority than
        // the main thread.
        for (const QString &name : {QStringLiteral("velcarion-netwo"), QStringLiteral("FileWriters")})
            for (int value : niceness.value(name))
                QVERIFY2(value > 0, qPrintable(name));
    }

    // The network thread ends with the application object: a body still arriving then fails as a
    // lost connection after the data that came first, its connection closes, and a later request
    // starts the thread again.
    void networkThreadEndsMidBody()
    {
        TestServer server;
        // The stall after 30000 bytes keeps the body open, so the shutdown catches it
        // mid-transfer.
        server.on("GET", "/video", ScriptedAnswer::generated(100000).stallAfterBytes(30000));
        server.on("GET", "/small", ScriptedAnswer::generated(5000));
        HttpClient client(optionsFor(server));
        HttpRequest request = streamRequest();
        const HttpResponse response = awaitTask(client.get("/video", request));
        QVERIFY(NetworkThread::isRunning());
        // One open connection on the server confirms the transfer is live before the thread is
        // stopped.
        QVERIFY(QTest::qWaitFor([&] { return server.server().openConnectionCount() == 1; }));

        // shutdown() stops the thread at once, as the isRunning check right after it confirms.
        NetworkThread::shutdown();
        QVERIFY(!NetworkThread::isRunning());
        std::optional<HttpException> error;
        const QByteArray body = drain(*response.stream, &error);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpException::Kind::Connection);
        // At most the 30000 bytes sent before the stall can arrive, and whatever did arrive must
        // be an intact prefix of the pattern.
        QVERIFY(body.size() <= 30000);
        QVERIFY(body == pattern(0, body.size()));
        QVERIFY(QTest::qWaitFor([&] { return server.server().openConnectionCount() == 0; }));

        // The same streamed request is sent again; the call itself must start the network thread
        // again.
        const HttpResponse again = awaitTask(client.get("/small", request));
        QVERIFY(NetworkThread::isRunning());
        QVERIFY(drain(*again.stream) == pattern(0, 5000));
    }

    void decodesLargeJsonOffTheMainThread_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("chunked"); // no content-length: the received body is measured
        QTest::addColumn<bool>("onMainThread");
        // The rows sit on either side of 51,200 bytes: 51,199 bytes must decode on the main thread
        // and 51,200 off it, with and without Content-Length.
        QTest::newRow("51,199 bytes") << 51199 << false << true;
        QTest::newRow("51,200 bytes") << 51200 << false << false;
        QTest::newRow("51,199 bytes chunked") << 51199 << true << true;
        QTest::newRow("51,200 bytes chunked") << 51200 << true << false;
        QTest::newRow("1 MB") << 1000000 << false << false;
        QTest::newRow("small") << 20 << false << true;
    }

    void decodesLargeJsonOffTheMainThread()
    {
        QFETCH(int, size);
        QFETCH(bool, chunked);
        // {"success":true,"pad":"xxx..."} of exactly size bytes
        const QByteArray head = "{\"success\":true,\"pad\":\"";
        const QByteArray tail = "\"}";
        // The pad fills the body out to size: head is 23 bytes and tail 2, so 51200 gets 51175 x
        // characters.
        const QByteArray body = head + QByteArray(qMax<qsizetype>(0, size - head.size() - tail.size()), 'x') + tail;
        // When size is below the 25-byte minimum, a shorter form is used: for 20, {"a":" plus 12 y
        // characters plus "} is 6 + 12 + 2 = 20 bytes.
        const QByteArray sized = size < body.size() ? QByteArray("{\"a\":\"") + QByteArray(size - 8, 'y') + "\"}" : body;
        QCOMPARE(sized.size(), size);

        TestServer server;
        ScriptedAnswer answer = ScriptedAnswer::jsonText(200, sized);
        if (chunked)
            answer.withChunked(8192);
        server.on("GET", "/json", answer);
        HttpClient client(optionsFor(server));

        QMutex mutex;
        QList<QPair<qint64, bool>> decodes;
        // The observer gets the measured body size and whether decoding ran on the main thread;
        // the mutex guards decodes because the callback may run on another thread.
        HttpClient::setDecodeObserver([&](qint64 measured, bool onMain) {
            QMutexLocker lock(&mutex);
            decodes.append({measured, onMain});
        });
        const HttpResponse response = awaitTask(client.get("/json"));
        // The observer is cleared right after the request, before the mutex and list it captures
        // by reference go out of scope.
        HttpClient::setDecodeObserver(nullptr);
        QCOMPARE(response.kind, BodyKind::Json);
        // Exactly one decode took place, and it measured exactly size bytes, including on chunked
        // answers that had no Content-Length.
        QCOMPARE(decodes.size(), 1);
        QCOMPARE(decodes[0].first, qint64(size));
        QTEST(decodes[0].second, "onMainThread");
    }
};

// Runs the tests with a QCoreApplication instead of a GUI application.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
