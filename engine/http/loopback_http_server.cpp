#include "engine/http/loopback_http_server.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace velcarion {

namespace {

constexpr qint64 maxHeadSize = 64 * 1024;
// A streamed body is pulled while less than this waits in the socket's queue.
constexpr qint64 streamLowWater = 256 * 1024;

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
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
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
    LoopbackHttpConnection(QTcpSocket *socket, LoopbackHttpServer *server, QObject *parent)
        : QObject(parent), m_socket(socket), m_server(server)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &LoopbackHttpConnection::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &LoopbackHttpConnection::pump);
        connect(socket, &QTcpSocket::disconnected, this, &LoopbackHttpConnection::onDisconnected);
    }

    QTcpSocket *socket() const { return m_socket; }
    bool isConnected() const { return !m_gone && m_socket->state() == QAbstractSocket::ConnectedState; }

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
        if (!m_buffer.isEmpty())
            QMetaObject::invokeMethod(this, &LoopbackHttpConnection::parse, Qt::QueuedConnection);
    }

    // Ends the connection after what is queued has gone out.
    void close()
    {
        if (m_gone)
            return;
        m_gone = true;
        if (m_current) {
            m_current->finished = true;
            m_current->producer = nullptr;
            m_current->onExhausted = nullptr;
        }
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
    void onReadyRead()
    {
        m_buffer.append(m_socket->readAll());
        parse();
    }

    void onDisconnected()
    {
        m_gone = true;
        if (m_current) {
            m_current->finished = true;
            m_current->producer = nullptr;
            m_current->onExhausted = nullptr;
        }
        deleteLater();
    }

    void badRequest()
    {
        writeRaw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        close();
    }

    // Parses the next whole request from the buffer, when no exchange is open.
    void parse()
    {
        if (m_current || m_gone)
            return;
        if (!m_headParsed) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > maxHeadSize)
                    badRequest();
                return;
            }
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_buffer.remove(0, end + 4);
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
                badRequest();
                return;
            }
            m_request = HttpServerRequest{};
            m_request.method = requestLine[0];
            m_request.target = requestLine[1];
            m_http10 = requestLine[2] == "HTTP/1.0";
            const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + m_request.target);
            m_request.path = url.path(QUrl::FullyDecoded);
            m_request.query = QUrlQuery(url);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                m_request.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
            m_chunkedBody = m_request.headers.value("transfer-encoding").toLower().contains("chunked");
            bool ok = true;
            const QByteArray lengthText = m_request.headers.value("content-length");
            m_bodyLength = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
            if (!ok || m_bodyLength < 0) {
                badRequest();
                return;
            }
            m_headParsed = true;
        }
        if (m_chunkedBody) {
            if (!parseChunkedBody())
                return;
        } else {
            if (m_buffer.size() < m_bodyLength)
                return;
            m_request.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
        }
        m_headParsed = false;

        auto exchange = std::make_shared<HttpServerResponder::Exchange>();
        exchange->connection = this;
        const QByteArray connectionField = m_request.headers.value("connection").toLower();
        exchange->peerKeepsAlive = m_http10 ? connectionField.contains("keep-alive") : !connectionField.contains("close");
        exchange->keepAlive = exchange->peerKeepsAlive;
        m_current = exchange;
        HttpServerRequest request = std::move(m_request);
        m_request = HttpServerRequest{};
        m_server->dispatch(request, HttpServerResponder(exchange));
    }

    // Consumes chunks of a chunked request body; true once its last chunk arrived.
    bool parseChunkedBody()
    {
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n");
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qint64 size = m_buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                badRequest();
                return false;
            }
            if (size == 0) {
                // The last chunk, then optional trailers up to an empty line.
                const qsizetype trailerEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
                if (trailerEnd < 0)
                    return false;
                m_buffer.remove(0, trailerEnd + 4);
                m_request.body.append(m_chunkData);
                m_chunkData.clear();
                return true;
            }
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return false;
            m_chunkData.append(m_buffer.mid(lineEnd + 2, size));
            m_buffer.remove(0, lineEnd + 2 + size + 2);
        }
    }

    QTcpSocket *m_socket;
    LoopbackHttpServer *m_server;
    QByteArray m_buffer;
    bool m_headParsed = false;
    bool m_http10 = false;
    bool m_chunkedBody = false;
    qint64 m_bodyLength = 0;
    QByteArray m_chunkData;
    HttpServerRequest m_request;
    std::shared_ptr<HttpServerResponder::Exchange> m_current;
    bool m_gone = false;
    bool m_pumping = false;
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
    : QObject(parent), m_server(new QTcpServer(this)), m_connections(new QObject(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            new LoopbackHttpConnection(socket, this, m_connections);
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

void LoopbackHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool LoopbackHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LoopbackHttpServer::close()
{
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
    const QObjectList connections = m_connections->children();
    for (QObject *connection : connections)
        static_cast<LoopbackHttpConnection *>(connection)->close();
}

int LoopbackHttpServer::openConnectionCount() const
{
    int count = 0;
    for (QObject *connection : m_connections->children())
        count += static_cast<LoopbackHttpConnection *>(connection)->isConnected() ? 1 : 0;
    return count;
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
