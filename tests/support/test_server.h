#pragma once
// A fake platform server for tests: a loopback HTTP/1.1 server on a free port whose answers a test
// scripts per method and path, and which records every request for assertions.
//
//   TestServer server;
//   server.on("GET", "/api/v1/app/notes", ScriptedAnswer::json(200, {{"success", true}}));
//   server.on("GET", "/file", ScriptedAnswer::bytes(payload).withRanges().dropAfter(4096));
//   ... server.requests().last().headers.value("authorization") ...

#include "core/json.h"
#include "engine/http/loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velcarion::test {

struct ScriptedAnswer {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    // A body too big to hold: length bytes produced on demand (generator(offset, count)).
    qint64 generatedLength = -1;
    std::function<QByteArray(qint64 offset, qint64 count)> generator;
    QString filePath;            // serve this file instead of body (ranges honoured)

    bool chunked = false;        // chunked transfer coding instead of content-length
    int chunkSize = 0;           // write the body in parts of this size (0: as it comes)
    int chunkDelayMs = 0;        // pause between two parts
    int headDelayMs = 0;         // wait before the head
    bool ranges = false;         // honour "Range" (206 / 416) over the body, generated body or file
    bool neverAnswer = false;    // read the request, never answer
    qint64 stallAfter = -1;      // send the head and this many body bytes, then nothing (connection open)
    qint64 dropAfter = -1;       // send the head and this many body bytes, then close the connection
    bool dropBeforeHead = false; // close the connection without an answer
    std::optional<qint64> declaredLength; // content-length to announce instead of the real one
    QByteArray etag;             // sent as ETag on 200 and 206 (empty: none)
    QByteArray lastModified;     // sent as Last-Modified on 200 and 206 (empty: none)
    bool ignoreIfRange = false;  // a range is honoured whatever If-Range says

    static ScriptedAnswer json(int status, const Json &value);
    static ScriptedAnswer jsonText(int status, const QByteArray &text); // as "application/json"
    static ScriptedAnswer text(int status, const QByteArray &text, const QByteArray &contentType = "text/plain; charset=utf-8");
    static ScriptedAnswer bytes(const QByteArray &data, int status = 200);
    static ScriptedAnswer generated(qint64 length, int status = 200); // a repeating byte pattern
    static ScriptedAnswer file(const QString &path);
    static ScriptedAnswer hang();     // never answers
    static ScriptedAnswer hangUp();   // closes the connection without an answer

    ScriptedAnswer &withHeader(const QByteArray &name, const QByteArray &value);
    ScriptedAnswer &withChunked(int partSize = 0);
    ScriptedAnswer &withParts(int partSize, int delayMs = 0);
    ScriptedAnswer &withHeadDelay(int ms);
    ScriptedAnswer &withRanges();
    ScriptedAnswer &stallAfterBytes(qint64 count);
    ScriptedAnswer &dropAfterBytes(qint64 count);
    ScriptedAnswer &withDeclaredLength(qint64 length);
    // Validators; with ranges, a request whose If-Range names neither gets the whole body (200).
    ScriptedAnswer &withValidators(const QByteArray &etag, const QByteArray &lastModified = {});
    ScriptedAnswer &ignoringIfRange();

    // The byte at offset of a generated body (tests compare received data with it).
    static char patternByte(qint64 offset);
};

class TestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpServerRequest &request, HttpServerResponder responder)>;

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    QUrl baseUrl() const;        // "http://127.0.0.1:<port>"
    QString base() const;        // the same as text, no trailing slash
    quint16 port() const;
    QString url(const QString &path) const { return base() + path; }

    // Scripts the answer to method and path (the path without query). Later calls replace earlier ones.
    void on(const QByteArray &method, const QString &path, const ScriptedAnswer &answer);
    // Answers method and path through a handler of the test's own.
    void handle(const QByteArray &method, const QString &path, Handler handler);
    // The answer to everything not scripted (404 with {"success": false, "error": "Not found"} by default).
    void setDefault(const ScriptedAnswer &answer);
    void clearScripts();

    // Every request received, in order.
    QList<HttpServerRequest> requests() const { return m_requests; }
    QList<HttpServerRequest> requestsTo(const QString &path) const;
    HttpServerRequest lastRequest() const { return m_requests.isEmpty() ? HttpServerRequest{} : m_requests.last(); }
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Waits (spinning the event loop) until at least count requests arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Plays an answer on a responder (for handlers that decide and then answer as scripted).
    static void play(const HttpServerRequest &request, HttpServerResponder responder, const ScriptedAnswer &answer);

    LoopbackHttpServer &server() { return *m_server; }

private:
    void dispatch(const HttpServerRequest &request, HttpServerResponder responder);

    struct Route {
        QByteArray method;
        QString path;
        std::optional<ScriptedAnswer> answer;
        Handler handler;
    };
    LoopbackHttpServer *m_server = nullptr;
    QList<Route> m_routes;
    ScriptedAnswer m_default;
    QList<HttpServerRequest> m_requests;
};

} // namespace velcarion::test

// Scripted answers travel in QTest data tables.
Q_DECLARE_METATYPE(velcarion::test::ScriptedAnswer)
