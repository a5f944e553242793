#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for loopback peers: the sign-in redirect listener, the
// desktop checkout page, the platform emulator and the tests' fake servers.
//
// Every parsed request goes to the handler with a responder. The responder answers at once or later,
// streams a body as the socket drains (memory stays bounded however long the body), or drops the
// connection. Connections are kept alive unless either side asks to close.
//
// Any local process can connect, so each server bounds what a peer can hold: the request body
// (413 before it is read), the time a request may take to arrive (408), the time a new connection may
// stay silent and an idle one stays open, and the number of open connections. At that number a
// newcomer takes the place of the connection that has waited longest without a request; while every
// open connection is being answered, newcomers wait in the listen queue.

#include "engine/http/byte_range.h"
#include "engine/http/http_headers.h"
#include "engine/http/http_request_parser.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace velcarion {

class LoopbackHttpConnection;

// The answer to one request. Copies share the exchange; every method is a no-op once the
// exchange is over (answered, dropped, or the peer went away).
class HttpServerResponder {
public:
    // Produces the next part of a streamed body: at most maxBytes; an empty array ends the body.
    using Producer = std::function<QByteArray(qint64 maxBytes)>;

    // A whole answer: status, headers, body; content-length is set from the body.
    void respond(int status, const HttpHeaders &headers = {}, const QByteArray &body = {});
    void respondJson(int status, const QByteArray &jsonText);

    // The head of a streamed answer: with contentLength the body is sent as is, without it chunked.
    void sendHead(int status, const HttpHeaders &headers, std::optional<qint64> contentLength);
    // A part of the body after sendHead (framed as a chunk when chunked).
    void write(const QByteArray &data);
    // Ends the body (the last chunk when chunked); the connection then serves its next request or closes.
    void finish();
    // After sendHead: the body is pulled from producer whenever the socket's queue runs low, then
    // finished when it yields an empty array; or, with onExhausted, that is called instead (it may
    // finish(), drop() or leave the exchange open).
    void stream(Producer producer, std::function<void()> onExhausted = {});

    // Closes the connection at once, whatever was sent (a head, part of a body, nothing).
    void drop();
    // Asks to close the connection after this answer ("Connection: close").
    void setKeepAlive(bool keepAlive);

    // Bytes written to the socket but not yet sent.
    qint64 pendingBytes() const;
    // True while the exchange can still be answered.
    bool isOpen() const;
    // True once the head went out.
    bool headSent() const;

    // Serves data with honest range handling (206, 416 with "bytes */total", or 200).
    void respondWithBytes(const HttpServerRequest &request, const QByteArray &data,
                          const QByteArray &contentType = "application/octet-stream");
    // Serves a file the same way, streamed from disk; 404 when it cannot be opened.
    void respondWithFile(const HttpServerRequest &request, const QString &filePath,
                         const QByteArray &contentType = "application/octet-stream");

private:
    friend class LoopbackHttpConnection;
    struct Exchange;
    explicit HttpServerResponder(std::shared_ptr<Exchange> exchange) : m_exchange(std::move(exchange)) {}
    std::shared_ptr<Exchange> m_exchange;
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpServerRequest &request, HttpServerResponder responder)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    void setHandler(Handler handler);

    // Listens on 127.0.0.1; port 0 takes any free port.
    bool listen(quint16 port = 0);
    void close();
    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" (no trailing slash).
    QUrl baseUrl() const;

    // Largest request body taken (default 64 KiB); a larger one is answered 413 unread.
    void setMaxBodySize(qint64 bytes);
    qint64 maxBodySize() const { return m_limits.maxBodySize; }
    // Time from a request's first byte to its last (default 10 s), then 408 and close.
    void setRequestTimeout(int ms);
    int requestTimeout() const { return m_requestTimeoutMs; }
    // Time a new connection may stay silent before it is closed (default 5 s; never more than the idle time).
    void setFirstByteTimeout(int ms);
    int firstByteTimeout() const { return m_firstByteTimeoutMs; }
    // Time a connection waits for a next request before it is closed (default 30 s).
    void setIdleTimeout(int ms);
    int idleTimeout() const { return m_idleTimeoutMs; }
    // Connections open at once (default 64); a further one closes the one that has waited longest
    // without a request, or waits while all are being answered.
    void setMaxConnections(int count);
    int maxConnections() const { return m_maxConnections; }

    // Closes every open connection (the listening socket stays).
    void dropAllConnections();
    int openConnectionCount() const;

signals:
    void requestReceived();

private:
    friend class LoopbackHttpConnection;
    void dispatch(const HttpServerRequest &request, HttpServerResponder responder);
    void acceptConnections();
    void addConnection(QTcpSocket *socket);
    void connectionEnded(LoopbackHttpConnection *connection);
    void connectionWaiting();
    void updateAccepting();
    int openConnections() const;
    LoopbackHttpConnection *longestWaiting() const;
    void makeRoom();
    // Increases with every call: orders the connections by when they started waiting.
    quint64 nextTick() { return ++m_tick; }

    QTcpServer *m_server = nullptr;
    QSocketNotifier *m_acceptNotifier = nullptr; // the listening socket is readable (Unix)
    QTimer *m_acceptRetry = nullptr; // accepting paused after a failed accept (descriptors ran out)
    HttpRequestLimits m_limits;
    int m_requestTimeoutMs = 10000;
    int m_firstByteTimeoutMs = 5000;
    int m_idleTimeoutMs = 30000;
    int m_maxConnections = 64;
    quint64 m_tick = 0;
    bool m_acceptPaused = false;
    // The connections not yet destroyed. A connection leaves it from its own destructor, while it is
    // still whole: the server never looks at one whose destruction has gone further.
    std::vector<LoopbackHttpConnection *> m_connections;
    Handler m_handler;
};

} // namespace velcarion
