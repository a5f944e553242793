/*
 * Sends HTTP requests through a QNetworkAccessManager and turns each reply into an HttpResponse or
 * an HttpException. request() runs the request hooks in order, then send(), then the response
 * hooks, and on failure runs the error hooks before rethrowing. send() picks one of two paths. The
 * streamed path hands the body to an HttpBodyStream on the network thread. The buffered path reads
 * the whole body and decodes JSON, handing large bodies to a QtConcurrent thread. A process-wide
 * decode observer, guarded by a mutex, is told the size and thread of each JSON decode.
 */
#include "core/http_client.h"

#include "core/cancel_token.h"
#include "core/http_body_stream.h"
#include "core/network_failure.h"
#include "core/reply_waiter.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QtConcurrent>

#include <coroutine>

namespace velcarion {

namespace {

// Guards decodeObserver, since decodeJson may run on a QtConcurrent worker while setDecodeObserver
// runs on another thread.
QMutex observerMutex;
HttpClient::DecodeObserver decodeObserver;

// The observer is called with the lock held, so it must not call setDecodeObserver, because QMutex
// is not recursive. Its second argument is true when the decode runs on the application's thread.
void notifyDecode(qint64 size)
{
    QMutexLocker lock(&observerMutex);
    if (decodeObserver)
        decodeObserver(size, QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Keeps the media type before any parameters, trimmed and lower-cased: "Application/Problem+JSON;
// charset=utf-8" becomes "application/problem+json", which matches by its +json suffix.
bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json") || mime == "text/json";
}

// Carries a parse result across threads as a value, because decodeJson catches the parser's
// exceptions.
struct Decoded {
    Json value;
    QString error; // empty on success
};

// measuredSize only goes to the observer; the parse always reads all of raw, and any
// std::exception becomes the error text.
Decoded decodeJson(const QByteArray &raw, qint64 measuredSize)
{
    notifyDecode(measuredSize);
    Decoded decoded;
    try {
        decoded.value = Json::parse(raw.constBegin(), raw.constEnd());
    } catch (const std::exception &e) {
        decoded.error = QString::fromUtf8(e.what());
    }
    return decoded;
}

// Sets a body that needs no JSON decoding; false leaves a JSON body to decode.
bool setPlainBody(HttpResponse &response, ResponseType type, const QByteArray &raw)
{
    // Bytes keeps the raw body whatever its content type. Text is used when asked for, or when the
    // content type is not JSON, even if another response type was requested.
    if (type == ResponseType::Bytes) {
        response.kind = BodyKind::Bytes;
        response.bytes = raw;
        return true;
    }
    if (type == ResponseType::Text || !isJsonContentType(response.headers.value("content-type"))) {
        response.kind = BodyKind::Text;
        response.text = QString::fromUtf8(raw);
        return true;
    }
    // A JSON content type with an empty or whitespace-only body gives BodyKind::None instead of a
    // parse error.
    if (raw.trimmed().isEmpty()) {
        response.kind = BodyKind::None;
        return true;
    }
    return false;
}

// The body's size as the answer declares it, else as received.
qint64 measuredBodySize(const HttpResponse &response, const QByteArray &raw)
{
    // A missing or non-numeric content-length fails toLongLong, so the received size is used; a
    // header " 5000 " gives 5000 whatever raw holds.
    bool lengthOk = false;
    const qint64 declared = response.headers.value("content-length").trimmed().toLongLong(&lengthOk);
    return lengthOk ? declared : raw.size();
}

// Sets the decoded JSON, or the raw text when it does not decode; gives the decoding error, if any.
QString setJsonBody(HttpResponse &response, Decoded decoded, const QByteArray &raw)
{
    // A body that fails to parse is kept as text, so the BadBody exception still carries readable
    // content.
    if (decoded.error.isEmpty()) {
        response.kind = BodyKind::Json;
        response.json = std::move(decoded.value);
        return {};
    }
    response.kind = BodyKind::Text;
    response.text = QString::fromUtf8(raw);
    return decoded.error;
}

QString statusText(const HttpResponse &response)
{
    // Status 404 with reason "Not Found" gives "HTTP 404 Not Found"; without a reason it gives
    // only "HTTP 404".
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(response.reason);
    return text;
}

} // namespace

struct HttpClient::Outgoing {
    QNetworkRequest request;
    QByteArray body;
};

// The manager is a child of this client, so it is destroyed with the client.
HttpClient::HttpClient(HttpClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this))
{
    // Keep-alive connections are reused; redirects are followed only towards equally safe schemes.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

// Hooks run in the order added.
void HttpClient::addHooks(HttpHooks hooks)
{
    m_hooks.append(std::move(hooks));
}

void HttpClient::setDecodeObserver(DecodeObserver observer)
{
    QMutexLocker lock(&observerMutex);
    decodeObserver = std::move(observer);
}

Task<HttpResponse> HttpClient::get(QString path, HttpRequest request)
{
    request.method = "GET";
    request.path = std::move(path);
    return this->request(std::move(request));
}

// The json argument replaces any json already in request; prepare() then prefers it over
// request.body.
Task<HttpResponse> HttpClient::post(QString path, std::optional<Json> json, HttpRequest request)
{
    request.method = "POST";
    request.path = std::move(path);
    request.json = std::move(json);
    return this->request(std::move(request));
}

Task<HttpResponse> HttpClient::request(HttpRequest request)
{
    // Copied before the first suspension, so hooks added while this request waits apply only to
    // later requests.
    const QList<HttpHooks> hooks = m_hooks;
    std::optional<HttpException> failure;
    try {
        for (const HttpHooks &hook : hooks) {
            if (hook.onRequest)
                request = co_await hook.onRequest(std::move(request));
        }
        // A hook that throws HttpException is handled like a send failure, so the error hooks see
        // it too.
        HttpResponse response = co_await send(std::move(request));
        for (const HttpHooks &hook : hooks) {
            if (hook.onResponse)
                response = co_await hook.onResponse(std::move(response));
        }
        co_return response;
    } catch (const HttpException &error) {
        // The failure is kept and handled after the handler, since co_await cannot appear inside a
        // catch block. Other exception types skip the error hooks.
        failure = error;
    }
    // An accepted answer whose body does not decode is still an answer: the response hooks see it
    // (a 401 must reach them whatever its body) before the failure goes on.
    if (failure->kind() == HttpException::Kind::BadBody && failure->response()) {
        // A response hook that throws here propagates directly, without the error hooks; otherwise
        // the original failure is rethrown below.
        HttpResponse response = *failure->response();
        for (const HttpHooks &hook : hooks) {
            if (hook.onResponse)
                response = co_await hook.onResponse(std::move(response));
        }
    }
    // Each error hook is awaited in turn with the same failure.
    for (const HttpHooks &hook : hooks) {
        if (hook.onError)
            co_await hook.onError(*failure);
    }
    throw *failure;
}

Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Not a coroutine: the caller awaits the chosen one directly, with no turn of the event loop added.
    if (request.responseType.value_or(m_options.responseType) == ResponseType::Stream)
        return sendStreamed(std::move(request));
    return sendBuffered(std::move(request));
}

HttpClient::Outgoing HttpClient::prepare(const HttpRequest &request) const
{
    // A token already cancelled fails at once, before anything is sent.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpException(HttpException::Kind::Cancel, request.cancelToken->reason());

    // Only http and https go out; an invalid URL or any other scheme fails as a Connection error.
    const QUrl url = request.resolvedUrl(m_options.baseUrl);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw HttpException(HttpException::Kind::Connection, QStringLiteral("Invalid address: %1").arg(url.toDisplayString()));

    Outgoing outgoing{QNetworkRequest(url), {}};
    // The client's default headers come first and the request's are merged in; a json body then
    // sets Content-Type after the merge.
    HttpHeaders headers = m_options.headers;
    headers.merge(request.headers);
    // When both json and body are set, json wins and body is ignored.
    if (request.json) {
        outgoing.body = QByteArray::fromStdString(request.json->dump());
        headers.set("Content-Type", "application/json");
    } else if (request.body) {
        outgoing.body = *request.body;
    }
    for (const auto &field : headers.fields())
        outgoing.request.setRawHeader(field.first, field.second);
    return outgoing;
}

bool HttpClient::accepts(int status) const
{
    // Without a validateStatus no status is accepted, so every answer becomes a BadResponse.
    return m_options.validateStatus && m_options.validateStatus(status);
}

Task<HttpResponse> HttpClient::sendStreamed(HttpRequest request)
{
    const int receiveTimeoutMs = request.receiveTimeoutMs.value_or(m_options.receiveTimeoutMs);
    const Outgoing outgoing = prepare(request);
    // Long bodies are received on the network thread; the reader takes them in large chunks.
    auto stream = std::shared_ptr<HttpBodyStream>(new HttpBodyStream(
        {outgoing.request, request.method, outgoing.body, m_options.connectTimeoutMs, receiveTimeoutMs},
        request.cancelToken));
    // Resumes once the status and headers arrive; the body stays with the stream, which the
    // response shares.
    HttpResponse response = co_await stream->head();
    response.kind = BodyKind::Stream;
    response.stream = stream;
    if (!accepts(response.status)) {
        // A rejected status closes the stream so the network thread stops reading. The exception
        // still carries the response.
        stream->close();
        throw HttpException(HttpException::Kind::BadResponse, statusText(response), response);
    }
    co_return response;
}

Task<HttpResponse> HttpClient::sendBuffered(HttpRequest request)
{
    const ResponseType type = request.responseType.value_or(m_options.responseType);
    const int receiveTimeoutMs = request.receiveTimeoutMs.value_or(m_options.receiveTimeoutMs);
    const Outgoing outgoing = prepare(request);

    // A GET without a body uses get(); any other method, or any body, goes through
    // sendCustomRequest.
    QNetworkReply *reply = (request.method == "GET" && outgoing.body.isEmpty())
                               ? m_manager->get(outgoing.request)
                               : m_manager->sendCustomRequest(outgoing.request, request.method, outgoing.body);
    auto waiter = std::make_unique<ReplyWaiter>(reply, m_options.connectTimeoutMs, receiveTimeoutMs,
                                                request.cancelToken, false);
    co_await waiter->wait();
    std::optional<HttpException> failure = std::move(waiter->failure);
    waiter.reset();
    // Checks run in order and the first failure wins: the waiter's, then a missing status, then a
    // transport error.
    if (!failure)
        failure = missingStatusFailure(reply);
    if (!failure)
        failure = transportFailure(reply); // a body cut short is no answer
    if (failure) {
        reply->deleteLater();
        throw *failure;
    }

    HttpResponse response = responseHead(reply);
    const bool accepted = accepts(response.status);

    // The whole body is read at once, and the reply is released before any decoding.
    const QByteArray raw = reply->readAll();
    reply->deleteLater();

    QString decodeError;
    if (!setPlainBody(response, type, raw)) {
        // The declared content-length decides the thread when present. A size at or above
        // backgroundDecodeThreshold is parsed on a QtConcurrent thread and awaited back here;
        // smaller bodies are parsed inline.
        const qint64 measured = measuredBodySize(response, raw);
        Decoded decoded;
        if (measured >= backgroundDecodeThreshold)
            decoded = co_await awaitFuture(QtConcurrent::run([raw, measured] { return decodeJson(raw, measured); }));
        else
            decoded = decodeJson(raw, measured);
        decodeError = setJsonBody(response, std::move(decoded), raw);
    }

    // A rejected status is reported before a decoding error, so a broken error body never hides
    // the status. Both exceptions carry the response.
    if (!accepted)
        throw HttpException(HttpException::Kind::BadResponse, statusText(response), response);
    if (!decodeError.isEmpty())
        throw HttpException(HttpException::Kind::BadBody, QStringLiteral("Invalid JSON body: %1").arg(decodeError), response);
    co_return response;
}

} // namespace velcarion
