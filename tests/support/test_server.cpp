/*
 * Scripts a loopback HTTP server for tests: each request is recorded, matched against the routes
 * by method (or "*") and exact path, and answered either by a route's handler or by playing a
 * ScriptedAnswer, with a 404 JSON default when nothing matches. A ScriptedAnswer comes from one of
 * the factories and is refined by the chained setters. Playing it picks a body source (file,
 * generator or in-memory bytes), resolves a Range header against it, sends the head and then the
 * body in parts, which may be timed, stalled or dropped partway. Requests are kept in arrival
 * order, so requestsTo and waitForRequests can inspect them afterwards.
 */
#include "test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace velcarion::test {

// ---- ScriptedAnswer ----

ScriptedAnswer ScriptedAnswer::json(int status, const Json &value)
{
    // The body is the compact dump of value, sent with the UTF-8 JSON content type; status is used
    // as given.
    return jsonText(status, QByteArray::fromStdString(value.dump()));
}

ScriptedAnswer ScriptedAnswer::jsonText(int status, const QByteArray &text)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", "application/json; charset=utf-8");
    answer.body = text;
    return answer;
}

ScriptedAnswer ScriptedAnswer::text(int status, const QByteArray &text, const QByteArray &contentType)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", contentType);
    answer.body = text;
    return answer;
}

ScriptedAnswer ScriptedAnswer::bytes(const QByteArray &data, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", "application/octet-stream");
    answer.body = data;
    return answer;
}

// Example: offset 1 gives 31, and offset 65536 gives 7, because 65536 * 31 is a multiple of 256
// and only the block term (1 * 7) is left.
char ScriptedAnswer::patternByte(qint64 offset)
{
    // Varies within and across 64 KiB blocks, so a chunk out of place shows.
    return char((offset * 31 + (offset >> 16) * 7) & 0xff);
}

// The body is never stored. A generatedLength of 0 or more makes sourceOf use the generator, which
// builds any count of bytes at any offset from patternByte, so any range of a long body can be
// produced and checked.
ScriptedAnswer ScriptedAnswer::generated(qint64 length, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", "application/octet-stream");
    answer.generatedLength = length;
    answer.generator = [](qint64 offset, qint64 count) {
        QByteArray part(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            part[i] = patternByte(offset + i);
        return part;
    };
    return answer;
}

// The file is opened only when the answer is played, and one that cannot be opened then gets a
// 404. Range requests are honoured from the start; the status keeps the struct's default.
ScriptedAnswer ScriptedAnswer::file(const QString &path)
{
    ScriptedAnswer answer;
    answer.headers.set("Content-Type", "application/octet-stream");
    answer.filePath = path;
    answer.ranges = true;
    return answer;
}

// Played, this sends nothing and leaves the connection open.
ScriptedAnswer ScriptedAnswer::hang()
{
    ScriptedAnswer answer;
    answer.neverAnswer = true;
    return answer;
}

// The connection is dropped before any status line or header goes out.
ScriptedAnswer ScriptedAnswer::hangUp()
{
    ScriptedAnswer answer;
    answer.dropBeforeHead = true;
    return answer;
}

ScriptedAnswer &ScriptedAnswer::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.set(name, value);
    return *this;
}

// Chunked answers leave Content-Length out of the head; partSize caps each part streamed.
ScriptedAnswer &ScriptedAnswer::withChunked(int partSize)
{
    chunked = true;
    chunkSize = partSize;
    return *this;
}

// A delay above zero switches sendBody to timer-driven parts of partSize bytes (16 KiB when
// partSize is 0 or less); a delay of zero keeps the streamed path.
ScriptedAnswer &ScriptedAnswer::withParts(int partSize, int delayMs)
{
    chunkSize = partSize;
    chunkDelayMs = delayMs;
    return *this;
}

ScriptedAnswer &ScriptedAnswer::withHeadDelay(int ms)
{
    headDelayMs = ms;
    return *this;
}

// Sent as ETag and Last-Modified; an If-Range equal to either keeps a Range request in force.
ScriptedAnswer &ScriptedAnswer::withValidators(const QByteArray &tag, const QByteArray &date)
{
    etag = tag;
    lastModified = date;
    return *this;
}

// The Range header is then honoured even when If-Range names another representation.
ScriptedAnswer &ScriptedAnswer::ignoringIfRange()
{
    ignoreIfRange = true;
    return *this;
}

ScriptedAnswer &ScriptedAnswer::withRanges()
{
    ranges = true;
    return *this;
}

// With count 0 or more, and below the length that would be sent, the body stops after count bytes
// and the exchange is neither finished nor dropped.
ScriptedAnswer &ScriptedAnswer::stallAfterBytes(qint64 count)
{
    stallAfter = count;
    return *this;
}

// The connection is dropped after count body bytes, unless a stall applies as well, which then
// wins.
ScriptedAnswer &ScriptedAnswer::dropAfterBytes(qint64 count)
{
    dropAfter = count;
    return *this;
}

// Replaces the Content-Length in the head whatever the bytes sent; it has no effect on a chunked
// answer.
ScriptedAnswer &ScriptedAnswer::withDeclaredLength(qint64 length)
{
    declaredLength = length;
    return *this;
}

// ---- playing an answer ----

namespace {

// Where the bytes of a body come from: read(offset, count) over total bytes.
struct BodySource {
    qint64 total = 0;
    std::function<QByteArray(qint64 offset, qint64 count)> read;
};

// A file wins over a generator, and a generator over the in-memory body. The reader lambda shares
// the file, so it stays open while any copy of the source lives; each read seeks first, so parts
// can come in any order. Returns null only when the file cannot be opened.
std::optional<BodySource> sourceOf(const ScriptedAnswer &answer)
{
    BodySource source;
    if (!answer.filePath.isEmpty()) {
        auto file = std::make_shared<QFile>(answer.filePath);
        if (!file->open(QIODevice::ReadOnly))
            return std::nullopt;
        source.total = file->size();
        source.read = [file](qint64 offset, qint64 count) {
            file->seek(offset);
            return file->read(count);
        };
    } else if (answer.generatedLength >= 0) {
        source.total = answer.generatedLength;
        source.read = answer.generator;
    } else {
        const QByteArray body = answer.body;
        source.total = body.size();
        source.read = [body](qint64 offset, qint64 count) { return body.mid(offset, count); };
    }
    return source;
}

// Sends body bytes [offset, offset + count) in parts, then ends as the answer says.
void sendBody(HttpServerResponder responder, const ScriptedAnswer &answer, BodySource source, qint64 offset,
              qint64 count)
{
    // limit is the count of body bytes actually sent. Example: a 1000-byte range with dropAfter
    // 300 sends 300 bytes and drops; with stallAfter 300 as well, the stall wins and there is no
    // drop.
    qint64 limit = count;
    if (answer.stallAfter >= 0)
        limit = qMin(limit, answer.stallAfter);
    if (answer.dropAfter >= 0)
        limit = qMin(limit, answer.dropAfter);
    const bool stall = answer.stallAfter >= 0 && answer.stallAfter < count;
    const bool drop = !stall && answer.dropAfter >= 0 && answer.dropAfter < count;
    // A declared length above what is sent leaves the client waiting: that is the test's intent.
    auto ending = [responder, stall, drop]() mutable {
        if (drop)
            responder.drop();
        else if (!stall)
            responder.finish();
    };

    // Bytes sent so far, shared by every copy of the lambdas below.
    auto position = std::make_shared<qint64>(0);
    if (answer.chunkDelayMs <= 0) {
        // Each call yields the least of maxBytes, partSize (256 KiB by default) and what is left
        // under limit, and nothing once limit is reached; ending goes to the responder for after
        // the stream.
        const qint64 partSize = answer.chunkSize > 0 ? answer.chunkSize : 256 * 1024;
        responder.stream(
            [source, position, offset, limit, partSize](qint64 maxBytes) -> QByteArray {
                const qint64 count = std::min({maxBytes, partSize, limit - *position});
                if (count <= 0)
                    return {};
                QByteArray part = source.read(offset + *position, count);
                *position += part.size();
                return part;
            },
            ending);
        return;
    }

    // Timed parts: one part per tick while the socket keeps up.
    auto timer = new QTimer();
    timer->setInterval(answer.chunkDelayMs);
    const qint64 partSize = answer.chunkSize > 0 ? answer.chunkSize : 16 * 1024;
    QObject::connect(timer, &QTimer::timeout, [timer, responder, source, position, offset, limit, partSize,
                                                ending]() mutable {
        if (!responder.isOpen()) {
            timer->deleteLater();
            return;
        }
        // Back-pressure: a tick that finds more than 1 MiB still queued writes nothing and waits
        // for the next tick.
        if (responder.pendingBytes() > 1024 * 1024)
            return;
        const qint64 count = qMin(partSize, limit - *position);
        if (count > 0) {
            QByteArray part = source.read(offset + *position, count);
            *position += part.size();
            responder.write(part);
        }
        // Reached even when count is 0, so an empty body ends on the first tick.
        if (*position >= limit) {
            timer->stop();
            timer->deleteLater();
            ending();
        }
    });
    timer->start();
}

void playNow(const HttpServerRequest &request, HttpServerResponder responder, const ScriptedAnswer &answer)
{
    // After a head delay the client may have gone already; then nothing is sent.
    if (!responder.isOpen())
        return;
    if (answer.dropBeforeHead) {
        responder.drop();
        return;
    }
    std::optional<BodySource> source = sourceOf(answer);
    if (!source) {
        responder.respondJson(404, R"({"success":false,"error":"Not found"})");
        return;
    }
    HttpHeaders headers = answer.headers;
    int status = answer.status;
    qint64 offset = 0;
    qint64 length = source->total;
    if (!answer.etag.isEmpty())
        headers.set("ETag", answer.etag);
    if (!answer.lastModified.isEmpty())
        headers.set("Last-Modified", answer.lastModified);
    // Without ranges the whole body goes out with the answer's own status.
    if (answer.ranges) {
        headers.set("Accept-Ranges", "bytes");
        QByteArray rangeField = request.headers.value("range");
        // If-Range: the range holds only for the representation the client names.
        const QByteArray ifRange = request.headers.value("if-range").trimmed();
        // Example: If-Range "abc" against etag "xyz" and a different Last-Modified clears the
        // Range, so the whole body is sent.
        if (!answer.ignoreIfRange && !ifRange.isEmpty() && ifRange != answer.etag && ifRange != answer.lastModified)
            rangeField.clear();
        const RangeAnswer range = resolveByteRange(rangeField, source->total);
        // A status other than 200 from resolveByteRange replaces the scripted one and comes with
        // its Content-Range.
        if (range.status != 200) {
            status = range.status;
            headers.set("Content-Range", range.contentRange);
        }
        // An unsatisfiable range gets a head without validators and no body.
        if (range.status == 416) {
            headers.remove("ETag");
            headers.remove("Last-Modified");
            responder.respond(416, headers);
            return;
        }
        offset = range.offset;
        length = range.length;
    }
    std::optional<qint64> contentLength;
    // Chunked answers carry no Content-Length; otherwise a declared length, if set, replaces the
    // real one.
    if (!answer.chunked)
        contentLength = answer.declaredLength.value_or(length);
    responder.sendHead(status, headers, contentLength);
    sendBody(responder, answer, *source, offset, length);
}

} // namespace

void TestServer::play(const HttpServerRequest &request, HttpServerResponder responder, const ScriptedAnswer &answer)
{
    // neverAnswer outranks any head delay; the delayed call captures request, responder and answer
    // by value, so they outlive this call.
    if (answer.neverAnswer)
        return; // the exchange stays open until the client goes away
    if (answer.headDelayMs > 0) {
        QTimer::singleShot(answer.headDelayMs, [request, responder, answer] { playNow(request, responder, answer); });
        return;
    }
    playNow(request, responder, answer);
}

// ---- TestServer ----

TestServer::TestServer(QObject *parent) : QObject(parent), m_server(new LoopbackHttpServer(this))
{
    // Answers every request no route matches, until setDefault changes it.
    m_default = ScriptedAnswer::jsonText(404, R"({"success":false,"error":"Not found"})");
    // Tests post more and hold connections longer than the app's own listeners allow.
    m_server->setMaxBodySize(16 * 1024 * 1024);
    m_server->setRequestTimeout(30000);
    m_server->setIdleTimeout(60000);
    m_server->setMaxConnections(256);
    m_server->setHandler([this](const HttpServerRequest &request, HttpServerResponder responder) {
        dispatch(request, std::move(responder));
    });
    // Port 0 lets the system choose a free port, which baseUrl and port report; failing to listen
    // ends the test program.
    if (!m_server->listen(0))
        qFatal("[TestServer] cannot listen on 127.0.0.1");
}

TestServer::~TestServer() = default;

QUrl TestServer::baseUrl() const
{
    return m_server->baseUrl();
}

QString TestServer::base() const
{
    return m_server->baseUrl().toString();
}

quint16 TestServer::port() const
{
    return m_server->port();
}

void TestServer::on(const QByteArray &method, const QString &path, const ScriptedAnswer &answer)
{
    // Registering the same method and path again replaces the earlier route, answer or handler
    // alike, and the new one goes last.
    m_routes.removeIf([&](const Route &route) { return route.method == method && route.path == path; });
    m_routes.append(Route{method, path, answer, nullptr});
}

void TestServer::handle(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.removeIf([&](const Route &route) { return route.method == method && route.path == path; });
    m_routes.append(Route{method, path, std::nullopt, std::move(handler)});
}

void TestServer::setDefault(const ScriptedAnswer &answer)
{
    m_default = answer;
}

// Only the routes go; the default answer and the recorded requests stay.
void TestServer::clearScripts()
{
    m_routes.clear();
}

QList<HttpServerRequest> TestServer::requestsTo(const QString &path) const
{
    QList<HttpServerRequest> found;
    for (const HttpServerRequest &request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

bool TestServer::waitForRequests(int count, int timeoutMs)
{
    // Counts every request recorded since the server was made, not only new ones, and processes
    // events while it waits.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void TestServer::dispatch(const HttpServerRequest &request, HttpServerResponder responder)
{
    // Recorded before routing, so unmatched requests are counted too.
    m_requests.append(request);
    for (const Route &route : m_routes) {
        // Routes are tried in order and the first match wins; a "*" method matches any method, but
        // still only the exact path.
        if ((route.method == request.method || route.method == "*") && route.path == request.path) {
            if (route.handler)
                route.handler(request, responder);
            else
                play(request, responder, *route.answer);
            return;
        }
    }
    play(request, responder, m_default);
}

} // namespace velcarion::test
