#include "engine/http/loopback_http_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QSocketNotifier>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velcarion {

namespace {

Q_LOGGING_CATEGORY(lcLoopback, "velcarion.loopback")

// Bytes taken from a socket at a time.
constexpr qint64 readChunk = 64 * 1024;
// How long a refused peer may go on sending before the connection closes anyway.
constexpr int lingerMs = 2000;
// How long accepting stays paused after an accept failed.
constexpr int acceptRetryMs = 500;
// A streamed body is pulled while less than this waits in the socket's queue.
constexpr qint64 streamLowWater = 256 * 1024;
// Connections taken from the listen queue in one go: between rounds the event loop reads what the
// newly admitted peers sent, before more newcomers can push them out again.
constexpr int acceptBatch = 16;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return status < 400 ? "OK" : "Error";
    }
}

} // namespace

struct HttpServerResponder::Exchange {
    QPointer<LoopbackHttpConnection> connection;
    bool headSent = false;
    bool finished = false;
    bool chunked = false;
    bool keepAlive = true;
    bool peerKeepsAlive = true; // the client did not ask to close
    Producer producer;
    std::function<void()> onExhausted;
};

// One accepted connection: parses requests one after another and hands each to the server.
class LoopbackHttpConnection : public QObject {
public:
    LoopbackHttpConnection(QTcpSocket *socket, LoopbackHttpServer *server)
        : QObject(server), m_socket(socket), m_server(server), m_parser(server->m_limits),
          m_timer(new QTimer(this))
    {
        m_waitingSince = m_server->nextTick();
        socket->setParent(this);
        // Qt stops reading from the peer once this much waits unread: the rest stays in the kernel.
        socket->setReadBufferSize(readChunk);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &LoopbackHttpConnection::onTimeout);
        connect(socket, &QTcpSocket::readyRead, this, &LoopbackHttpConnection::parse);
        connect(socket, &QTcpSocket::bytesWritten, this, &LoopbackHttpConnection::onBytesWritten);
        connect(socket, &QTcpSocket::disconnected, this, &LoopbackHttpConnection::onDisconnected);
        updateTimer();
    }

    // Leaves the server's connections while this object is still whole; the server may then admit
    // a peer waiting for the place.
    ~LoopbackHttpConnection() override
    {
        markGone();
        m_server->connectionEnded(this);
    }

    QTcpSocket *socket() const { return m_socket; }
    bool isConnected() const { return !m_gone && m_socket->state() == QAbstractSocket::ConnectedState; }
    // Open and not being answered: waiting for a request (or for the rest of one), or refused.
    bool isWaiting() const { return !m_gone && !m_current; }
    // When the connection last started waiting for a request: when it was accepted or its last
    // answer ended. A lower value waited longer.
    quint64 waitingSince() const { return m_waitingSince; }
    // The socket is still open, if only to send what is queued before it closes.
    bool holdsSocket() const { return m_socket->state() != QAbstractSocket::UnconnectedState; }

    void writeRaw(const QByteArray &data)
    {
        if (isConnected())
            m_socket->write(data);
    }

    // The current exchange ended: serve the next request or close.
    void exchangeDone(bool keepAlive)
    {
        m_current.reset();
        if (!keepAlive) {
            close();
            return;
        }
        ++m_served;
        m_waitingSince = m_server->nextTick();
        updateTimer();
        m_server->connectionWaiting();
        QMetaObject::invokeMethod(this, &LoopbackHttpConnection::parse, Qt::QueuedConnection);
    }

    // Ends the connection after what is queued has gone out.
    void close()
    {
        if (m_gone)
            return;
        markGone();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    // Pulls more of a streamed body while the socket's queue is low.
    void pump()
    {
        if (m_pumping)
            return;
        m_pumping = true;
        while (m_current && !m_current->finished && m_current->producer && isConnected() &&
               m_socket->bytesToWrite() < streamLowWater) {
            auto exchange = m_current;
            QByteArray part = exchange->producer(streamLowWater - m_socket->bytesToWrite());
            if (exchange->finished)
                break;
            HttpServerResponder responder(exchange);
            if (part.isEmpty()) {
                exchange->producer = nullptr;
                if (auto onExhausted = std::exchange(exchange->onExhausted, {}))
                    onExhausted();
                else
                    responder.finish();
                break;
            }
            responder.write(part);
        }
        m_pumping = false;
    }

private:
    enum class Wait { None, FirstByte, Idle, Request, Linger };

    // No more waits, and the exchange in progress (if any) can send nothing more.
    void markGone()
    {
        m_gone = true;
        m_timer->stop();
        if (m_current) {
            m_current->finished = true;
            m_current->producer = nullptr;
            m_current->onExhausted = nullptr;
        }
    }

    void onDisconnected()
    {
        markGone();
        deleteLater();
    }

    void onBytesWritten()
    {
        if (m_failed) {
            finishFailure();
            return;
        }
        pump();
    }

    // A new connection that has sent nothing, idle between requests, or a request on its way: each
    // has its own limit. A new peer that stays silent is closed soon: holding a connection costs it
    // nothing else. The request limit runs from the request's first byte and is not renewed by later
    // ones, so a peer dribbling bytes is closed as surely as a silent one. No limit while the handler
    // has the exchange.
    void updateTimer()
    {
        Wait wanted = Wait::None;
        if (m_failed)
            wanted = Wait::Linger;
        else if (!m_current && !m_gone)
            wanted = !m_parser.isIdle() ? Wait::Request : m_served == 0 ? Wait::FirstByte : Wait::Idle;
        if (wanted == m_wait)
            return;
        m_wait = wanted;
        switch (wanted) {
        case Wait::None: m_timer->stop(); break;
        case Wait::FirstByte: m_timer->start(std::min(m_server->m_firstByteTimeoutMs, m_server->m_idleTimeoutMs)); break;
        case Wait::Idle: m_timer->start(m_server->m_idleTimeoutMs); break;
        case Wait::Request: m_timer->start(m_server->m_requestTimeoutMs); break;
        case Wait::Linger: m_timer->start(std::min(m_server->m_requestTimeoutMs, lingerMs)); break;
        }
    }

    void onTimeout()
    {
        switch (m_wait) {
        case Wait::Request: refuse(408); break;
        case Wait::FirstByte:
        case Wait::Idle:
        case Wait::Linger: close(); break;
        case Wait::None: break;
        }
    }

    // Answers a request that cannot be served and closes. What the peer still sends is read and
    // dropped for a moment first, so the close does not reset the connection before the answer is read.
    void refuse(int status)
    {
        if (m_failed || m_gone)
            return;
        m_failed = true;
        writeRaw("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        updateTimer();
        finishFailure();
    }

    void finishFailure()
    {
        m_socket->readAll();
        if (!isConnected() || m_socket->bytesToWrite() > 0 || m_halfClosed)
            return;
        m_halfClosed = true;
#ifdef Q_OS_UNIX
        if (::shutdown(int(m_socket->socketDescriptor()), SHUT_WR) != 0)
            close();
#else
        close();
#endif
    }

    // Takes what the parser has room for, then parses the next whole request when no exchange is open.
    void parse()
    {
        if (m_gone)
            return;
        if (m_failed) {
            m_socket->readAll(); // dropped; the peer's close or the linger time ends the connection
            return;
        }
        for (qint64 room = m_parser.room(); room > 0; room = m_parser.room()) {
            const QByteArray data = m_socket->read(std::min<qint64>(room, readChunk));
            if (data.isEmpty())
                break;
            m_parser.append(data);
        }
        if (m_current)
            return;
        switch (m_parser.parse()) {
        case HttpRequestParser::Result::NeedMore:
            updateTimer();
            return;
        case HttpRequestParser::Result::Error:
            refuse(m_parser.errorStatus());
            return;
        case HttpRequestParser::Result::Request:
            break;
        }

        auto exchange = std::make_shared<HttpServerResponder::Exchange>();
        exchange->connection = this;
        exchange->peerKeepsAlive = m_parser.peerKeepsAlive();
        exchange->keepAlive = exchange->peerKeepsAlive;
        m_current = exchange;
        updateTimer();
        m_server->dispatch(m_parser.takeRequest(), HttpServerResponder(exchange));
    }

    QTcpSocket *m_socket;
    LoopbackHttpServer *m_server;
    HttpRequestParser m_parser;
    QTimer *m_timer;
    Wait m_wait = Wait::None;
    std::shared_ptr<HttpServerResponder::Exchange> m_current;
    bool m_gone = false;
    bool m_pumping = false;
    bool m_failed = false;
    bool m_halfClosed = false;
    quint64 m_served = 0; // requests answered on this connection
    quint64 m_waitingSince = 0;
};

// ---- responder ----

void HttpServerResponder::sendHead(int status, const HttpHeaders &headers, std::optional<qint64> contentLength)
{
    if (!isOpen() || m_exchange->headSent)
        return;
    m_exchange->headSent = true;
    m_exchange->chunked = !contentLength.has_value();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &field : headers.fields()) {
        const QByteArray name = field.first.toLower();
        if (name == "content-length" || name == "transfer-encoding" || name == "connection")
            continue;
        head += field.first + ": " + field.second + "\r\n";
    }
    if (contentLength)
        head += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    else
        head += "Transfer-Encoding: chunked\r\n";
    if (headers.value("connection").toLower() == "close")
        m_exchange->keepAlive = false;
    head += m_exchange->keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    m_exchange->connection->writeRaw(head);
}

void HttpServerResponder::write(const QByteArray &data)
{
    if (!isOpen() || !m_exchange->headSent || data.isEmpty())
        return;
    if (m_exchange->chunked)
        m_exchange->connection->writeRaw(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    else
        m_exchange->connection->writeRaw(data);
}

void HttpServerResponder::finish()
{
    if (!isOpen() || !m_exchange->headSent)
        return;
    if (m_exchange->chunked)
        m_exchange->connection->writeRaw("0\r\n\r\n");
    m_exchange->finished = true;
    m_exchange->producer = nullptr;
    m_exchange->onExhausted = nullptr;
    m_exchange->connection->exchangeDone(m_exchange->keepAlive);
}

void HttpServerResponder::respond(int status, const HttpHeaders &headers, const QByteArray &body)
{
    if (!isOpen() || m_exchange->headSent)
        return;
    sendHead(status, headers, body.size());
    write(body);
    finish();
}

void HttpServerResponder::respondJson(int status, const QByteArray &jsonText)
{
    respond(status, {{"Content-Type", "application/json; charset=utf-8"}}, jsonText);
}

void HttpServerResponder::stream(Producer producer, std::function<void()> onExhausted)
{
    if (!isOpen() || !m_exchange->headSent)
        return;
    m_exchange->producer = std::move(producer);
    m_exchange->onExhausted = std::move(onExhausted);
    QPointer<LoopbackHttpConnection> connection = m_exchange->connection;
    QMetaObject::invokeMethod(connection, [connection] {
        if (connection)
            connection->pump();
    }, Qt::QueuedConnection);
}

void HttpServerResponder::drop()
{
    if (!m_exchange || !m_exchange->connection)
        return;
    m_exchange->finished = true;
    m_exchange->producer = nullptr;
    m_exchange->onExhausted = nullptr;
    m_exchange->connection->close();
}

void HttpServerResponder::setKeepAlive(bool keepAlive)
{
    if (m_exchange && !m_exchange->headSent)
        m_exchange->keepAlive = keepAlive && m_exchange->peerKeepsAlive;
}

qint64 HttpServerResponder::pendingBytes() const
{
    if (!m_exchange || !m_exchange->connection)
        return 0;
    return m_exchange->connection->socket()->bytesToWrite();
}

bool HttpServerResponder::headSent() const
{
    return m_exchange && m_exchange->headSent;
}

bool HttpServerResponder::isOpen() const
{
    return m_exchange && !m_exchange->finished && m_exchange->connection && m_exchange->connection->isConnected();
}

void HttpServerResponder::respondWithBytes(const HttpServerRequest &request, const QByteArray &data,
                                           const QByteArray &contentType)
{
    const RangeAnswer range = resolveByteRange(request.headers.value("range"), data.size());
    HttpHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    if (!range.contentRange.isEmpty())
        headers.set("Content-Range", range.contentRange);
    respond(range.status, headers, range.status == 416 ? QByteArray() : data.mid(range.offset, range.length));
}

void HttpServerResponder::respondWithFile(const HttpServerRequest &request, const QString &filePath,
                                          const QByteArray &contentType)
{
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        respondJson(404, R"({"success":false,"error":"Not found"})");
        return;
    }
    const RangeAnswer range = resolveByteRange(request.headers.value("range"), file->size());
    HttpHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    if (!range.contentRange.isEmpty())
        headers.set("Content-Range", range.contentRange);
    if (range.status == 416) {
        respond(416, headers);
        return;
    }
    sendHead(range.status, headers, range.length);
    file->seek(range.offset);
    auto remaining = std::make_shared<qint64>(range.length);
    stream([file, remaining](qint64 maxBytes) -> QByteArray {
        if (*remaining <= 0)
            return {};
        QByteArray part = file->read(qMin(maxBytes, *remaining));
        *remaining -= part.size();
        if (part.isEmpty())
            *remaining = 0; // the file shrank: end here
        return part;
    });
}

// ---- server ----

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_acceptRetry(new QTimer(this))
{
    // A failed accept (most often: no descriptor left) would fail again at once; accepting waits
    // a moment instead of retrying in a loop.
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(acceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, &LoopbackHttpServer::acceptConnections);
#ifndef Q_OS_UNIX
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::acceptConnections);
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcLoopback) << "[LoopbackHttpServer] Accepting paused after a failed accept:" << error;
        m_acceptRetry->start();
        updateAccepting();
    });
#endif
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The connections go while the server is whole (each leaves m_connections as it goes); with the
    // listening socket closed first, their ends admit no one.
    close();
    while (!m_connections.empty())
        delete m_connections.back();
}

void LoopbackHttpServer::acceptConnections()
{
#ifdef Q_OS_UNIX
    // QTcpServer retries a failing accept as fast as the event loop turns (it takes running out
    // of descriptors for a passing condition), so connections are accepted here instead.
    int accepted = 0;
    while (m_acceptNotifier && !m_acceptRetry->isActive() && accepted < acceptBatch
           && (openConnections() < m_maxConnections || longestWaiting())) {
#ifdef Q_OS_LINUX
        const int descriptor = ::accept4(int(m_server->socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
#else
        const int descriptor = ::accept(int(m_server->socketDescriptor()), nullptr, nullptr);
        if (descriptor >= 0)
            ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
#endif
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                qCWarning(lcLoopback) << "[LoopbackHttpServer] Accepting paused after a failed accept:"
                                      << qt_error_string(errno);
                m_acceptRetry->start();
            }
            break;
        }
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        makeRoom();
        addConnection(socket);
        ++accepted;
    }
    if (accepted == acceptBatch) // more may wait: after the event loop has read the admitted peers
        QMetaObject::invokeMethod(this, &LoopbackHttpServer::acceptConnections, Qt::QueuedConnection);
#else
    while (openConnections() < m_maxConnections || longestWaiting()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        makeRoom();
        addConnection(socket);
    }
#endif
    updateAccepting();
}

int LoopbackHttpServer::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const LoopbackHttpConnection *connection) { return connection->holdsSocket(); }));
}

LoopbackHttpConnection *LoopbackHttpServer::longestWaiting() const
{
    LoopbackHttpConnection *oldest = nullptr;
    for (LoopbackHttpConnection *connection : m_connections) {
        if (connection->isConnected() && connection->isWaiting()
            && (!oldest || connection->waitingSince() < oldest->waitingSince()))
            oldest = connection;
    }
    return oldest;
}

// At the cap, a newcomer takes the place of the connection that has waited longest without a request:
// peers that only hold connections open cannot keep a real request out.
void LoopbackHttpServer::makeRoom()
{
    if (openConnections() < m_maxConnections)
        return;
    if (LoopbackHttpConnection *oldest = longestWaiting())
        oldest->close();
}

void LoopbackHttpServer::connectionWaiting()
{
    // A peer may be waiting in the listen queue for a place (taken outside the answer's call).
    if (openConnections() >= m_maxConnections)
        QMetaObject::invokeMethod(this, &LoopbackHttpServer::acceptConnections, Qt::QueuedConnection);
}

void LoopbackHttpServer::addConnection(QTcpSocket *socket)
{
    m_connections.push_back(new LoopbackHttpConnection(socket, this));
}

void LoopbackHttpServer::connectionEnded(LoopbackHttpConnection *connection)
{
    std::erase(m_connections, connection);
    // Peers that came while the cap was reached wait in the listen queue (or in QTcpServer's).
    acceptConnections();
}

void LoopbackHttpServer::updateAccepting()
{
    const bool pause = (openConnections() >= m_maxConnections && !longestWaiting()) || m_acceptRetry->isActive();
#ifdef Q_OS_UNIX
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(!pause);
#else
    if (pause == m_acceptPaused)
        return;
    m_acceptPaused = pause;
    if (pause)
        m_server->pauseAccepting();
    else
        m_server->resumeAccepting();
#endif
}

void LoopbackHttpServer::setMaxBodySize(qint64 bytes)
{
    m_limits.maxBodySize = std::max<qint64>(0, bytes);
}

void LoopbackHttpServer::setRequestTimeout(int ms)
{
    m_requestTimeoutMs = std::max(1, ms);
}

void LoopbackHttpServer::setFirstByteTimeout(int ms)
{
    m_firstByteTimeoutMs = std::max(1, ms);
}

void LoopbackHttpServer::setIdleTimeout(int ms)
{
    m_idleTimeoutMs = std::max(1, ms);
}

void LoopbackHttpServer::setMaxConnections(int count)
{
    m_maxConnections = std::max(1, count);
    acceptConnections();
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool LoopbackHttpServer::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
#ifdef Q_OS_UNIX
    m_server->pauseAccepting(); // accepted by acceptConnections()
    delete m_acceptNotifier;
    m_acceptNotifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &LoopbackHttpServer::acceptConnections);
#endif
    updateAccepting();
    return true;
}

void LoopbackHttpServer::close()
{
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    m_server->close();
}

bool LoopbackHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void LoopbackHttpServer::dropAllConnections()
{
    const std::vector<LoopbackHttpConnection *> connections = m_connections;
    for (LoopbackHttpConnection *connection : connections)
        connection->close();
}

int LoopbackHttpServer::openConnectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const LoopbackHttpConnection *connection) { return connection->isConnected(); }));
}

void LoopbackHttpServer::dispatch(const HttpServerRequest &request, HttpServerResponder responder)
{
    emit requestReceived();
    if (m_handler)
        m_handler(request, responder);
    else
        responder.respond(404);
}

} // namespace velcarion
