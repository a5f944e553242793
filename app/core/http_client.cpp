#include "core/http_client.h"

#include "core/cancel_token.h"
#include "core/http_body_stream.h"
#include "core/network_failure.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <coroutine>

namespace velcarion {

namespace {

QMutex observerMutex;
HttpClient::DecodeObserver decodeObserver;

void notifyDecode(qint64 size)
{
    QMutexLocker lock(&observerMutex);
    if (decodeObserver)
        decodeObserver(size, QThread::currentThread() == QCoreApplication::instance()->thread());
}

bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json") || mime == "text/json";
}

struct Decoded {
    Json value;
    QString error; // empty on success
};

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

// Waits for a reply's head (streamed bodies) or its end, enforcing the connect and receive time-outs
// and the cancel token.
class ReplyWaiter : public QObject {
public:
    ReplyWaiter(QNetworkReply *reply, int connectTimeoutMs, int receiveTimeoutMs,
                std::shared_ptr<CancelToken> cancelToken, bool untilHead)
        : m_reply(reply), m_connectTimeoutMs(connectTimeoutMs), m_receiveTimeoutMs(receiveTimeoutMs),
          m_untilHead(untilHead)
    {
        // Named time-outs are lower bounds; coarse timers may fire up to 5 % early.
        m_connectTimer.setSingleShot(true);
        m_connectTimer.setTimerType(Qt::PreciseTimer);
        m_receiveTimer.setSingleShot(true);
        m_receiveTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] {
            fail(HttpException(HttpException::Kind::ConnectTimeout,
                               QStringLiteral("No connection within %1 ms").arg(m_connectTimeoutMs)));
        });
        connect(&m_receiveTimer, &QTimer::timeout, this, [this] {
            fail(HttpException(HttpException::Kind::ReceiveTimeout,
                               QStringLiteral("No data received for %1 ms").arg(m_receiveTimeoutMs)));
        });
        connect(reply, &QNetworkReply::encrypted, this, &ReplyWaiter::connected);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                connected();
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            connected();
            restartReceiveTimer();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            connected();
            if (m_untilHead && headArrived())
                complete();
            else
                restartReceiveTimer();
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { restartReceiveTimer(); });
        connect(reply, &QNetworkReply::finished, this, [this] { complete(); });
        if (cancelToken) {
            connect(cancelToken.get(), &CancelToken::cancelled, this, [this, token = cancelToken.get()] {
                fail(HttpException(HttpException::Kind::Cancel, token->reason()));
            });
        }
        if (m_connectTimeoutMs > 0)
            m_connectTimer.start(m_connectTimeoutMs);
    }

    std::optional<HttpException> failure;

    auto wait()
    {
        struct Awaiter {
            ReplyWaiter *waiter;
            bool await_ready() const { return waiter->m_done; }
            void await_suspend(std::coroutine_handle<> h) { waiter->m_continuation = h; }
            void await_resume() const {}
        };
        return Awaiter{this};
    }

private:
    bool headArrived() const
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        const int code = status.toInt();
        const bool followed = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                              m_reply->hasRawHeader("location");
        return !followed;
    }

    void connected() { m_connectTimer.stop(); }

    void restartReceiveTimer()
    {
        if (m_done || m_receiveTimeoutMs <= 0)
            return;
        m_receiveTimer.start(m_receiveTimeoutMs);
    }

    void fail(HttpException error)
    {
        if (m_done)
            return;
        failure = std::move(error);
        complete();
        m_reply->abort();
    }

    void complete()
    {
        if (m_done)
            return;
        m_done = true;
        m_connectTimer.stop();
        m_receiveTimer.stop();
        disconnect(m_reply, nullptr, this, nullptr);
        if (auto h = std::exchange(m_continuation, {}))
            resumeLater(h);
    }

    QNetworkReply *m_reply;
    QTimer m_connectTimer;
    QTimer m_receiveTimer;
    int m_connectTimeoutMs;
    int m_receiveTimeoutMs;
    bool m_untilHead;
    bool m_done = false;
    std::coroutine_handle<> m_continuation;
};

HttpResponse headOf(QNetworkReply *reply)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.add(pair.first, pair.second);
    response.url = reply->url();
    return response;
}

QString statusText(const HttpResponse &response)
{
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(response.reason);
    return text;
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this))
{
    // Keep-alive connections are reused; redirects are followed only towards equally safe schemes.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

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

Task<HttpResponse> HttpClient::post(QString path, std::optional<Json> json, HttpRequest request)
{
    request.method = "POST";
    request.path = std::move(path);
    request.json = std::move(json);
    return this->request(std::move(request));
}

Task<HttpResponse> HttpClient::request(HttpRequest request)
{
    const QList<HttpHooks> hooks = m_hooks;
    std::optional<HttpException> failure;
    try {
        for (const HttpHooks &hook : hooks) {
            if (hook.onRequest)
                request = co_await hook.onRequest(std::move(request));
        }
        HttpResponse response = co_await send(std::move(request));
        for (const HttpHooks &hook : hooks) {
            if (hook.onResponse)
                response = co_await hook.onResponse(std::move(response));
        }
        co_return response;
    } catch (const HttpException &error) {
        failure = error;
    }
    // An accepted answer whose body does not decode is still an answer: the response hooks see it
    // (a 401 must reach them whatever its body) before the failure goes on.
    if (failure->kind() == HttpException::Kind::BadBody && failure->response()) {
        HttpResponse response = *failure->response();
        for (const HttpHooks &hook : hooks) {
            if (hook.onResponse)
                response = co_await hook.onResponse(std::move(response));
        }
    }
    for (const HttpHooks &hook : hooks) {
        if (hook.onError)
            co_await hook.onError(*failure);
    }
    throw *failure;
}

Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const ResponseType type = request.responseType.value_or(m_options.responseType);
    const int receiveTimeoutMs = request.receiveTimeoutMs.value_or(m_options.receiveTimeoutMs);
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpException(HttpException::Kind::Cancel, request.cancelToken->reason());

    const QUrl url = request.resolvedUrl(m_options.baseUrl);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw HttpException(HttpException::Kind::Connection, QStringLiteral("Invalid address: %1").arg(url.toDisplayString()));

    QNetworkRequest networkRequest(url);
    HttpHeaders headers = m_options.headers;
    headers.merge(request.headers);
    QByteArray body;
    if (request.json) {
        body = QByteArray::fromStdString(request.json->dump());
        headers.set("Content-Type", "application/json");
    } else if (request.body) {
        body = *request.body;
    }
    for (const auto &field : headers.fields())
        networkRequest.setRawHeader(field.first, field.second);

    QNetworkReply *reply = (request.method == "GET" && body.isEmpty())
                               ? m_manager->get(networkRequest)
                               : m_manager->sendCustomRequest(networkRequest, request.method, body);
    if (type == ResponseType::Stream)
        reply->setReadBufferSize(HttpBodyStream::bufferSize);

    auto waiter = std::make_unique<ReplyWaiter>(reply, m_options.connectTimeoutMs, receiveTimeoutMs,
                                                request.cancelToken, type == ResponseType::Stream);
    co_await waiter->wait();
    std::optional<HttpException> failure = std::move(waiter->failure);
    waiter.reset();
    if (!failure && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        failure = transportFailure(reply).value_or(
            HttpException(HttpException::Kind::Connection, QStringLiteral("The response has no status")));
    if (!failure && type != ResponseType::Stream)
        failure = transportFailure(reply); // a body cut short is no answer
    if (failure) {
        reply->deleteLater();
        throw *failure;
    }

    HttpResponse response = headOf(reply);
    const bool accepted = m_options.validateStatus && m_options.validateStatus(response.status);

    if (type == ResponseType::Stream) {
        response.kind = BodyKind::Stream;
        response.stream = std::shared_ptr<HttpBodyStream>(
            new HttpBodyStream(reply, receiveTimeoutMs, request.cancelToken));
        if (!accepted) {
            response.stream->close();
            throw HttpException(HttpException::Kind::BadResponse, statusText(response), response);
        }
        co_return response;
    }

    const QByteArray raw = reply->readAll();
    reply->deleteLater();

    QString decodeError;
    switch (type) {
    case ResponseType::Bytes:
        response.kind = BodyKind::Bytes;
        response.bytes = raw;
        break;
    case ResponseType::Text:
        response.kind = BodyKind::Text;
        response.text = QString::fromUtf8(raw);
        break;
    case ResponseType::Json:
    case ResponseType::Stream:
        if (!isJsonContentType(response.headers.value("content-type"))) {
            response.kind = BodyKind::Text;
            response.text = QString::fromUtf8(raw);
        } else if (raw.trimmed().isEmpty()) {
            response.kind = BodyKind::None;
        } else {
            bool lengthOk = false;
            qint64 measured = response.headers.value("content-length").trimmed().toLongLong(&lengthOk);
            if (!lengthOk)
                measured = raw.size();
            Decoded decoded;
            if (measured >= backgroundDecodeThreshold)
                decoded = co_await awaitFuture(QtConcurrent::run([raw, measured] { return decodeJson(raw, measured); }));
            else
                decoded = decodeJson(raw, measured);
            if (decoded.error.isEmpty()) {
                response.kind = BodyKind::Json;
                response.json = std::move(decoded.value);
            } else {
                response.kind = BodyKind::Text;
                response.text = QString::fromUtf8(raw);
                decodeError = decoded.error;
            }
        }
        break;
    }

    if (!accepted)
        throw HttpException(HttpException::Kind::BadResponse, statusText(response), response);
    if (!decodeError.isEmpty())
        throw HttpException(HttpException::Kind::BadBody, QStringLiteral("Invalid JSON body: %1").arg(decodeError), response);
    co_return response;
}

} // namespace velcarion
