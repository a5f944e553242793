/*
 * Implements the wait on one reply: a connect timer that any sign of a connection stops, a receive
 * timer restarted by the sent request, each head and each downloaded piece, and a cancel hook;
 * whichever ends the wait first calls complete() once, which hands control to a callback or a
 * waiting coroutine. responseHead and missingStatusFailure read the reply afterwards.
 */
#include "core/reply_waiter.h"

#include "core/network_failure.h"
#include "engine/task.h"

#include <QNetworkReply>

namespace velcarion {

ReplyWaiter::ReplyWaiter(QNetworkReply *reply, int connectTimeoutMs, int receiveTimeoutMs,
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
    // A connect time-out of 0 or less starts no timer, so only the receive time-out, the cancel
    // token or the reply itself can end the wait.
    if (m_connectTimeoutMs > 0)
        m_connectTimer.start(m_connectTimeoutMs);
}

bool ReplyWaiter::headArrived() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    // A 301, 302, 303, 307 or 308 carrying a location header is treated as a hop still to be
    // followed: a 302 with a location keeps the wait going, while a 304, or a 302 without one,
    // counts as the head.
    const bool followed = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                          m_reply->hasRawHeader("location");
    return !followed;
}

void ReplyWaiter::restartReceiveTimer()
{
    if (m_done || m_receiveTimeoutMs <= 0)
        return;
    m_receiveTimer.start(m_receiveTimeoutMs);
}

void ReplyWaiter::fail(HttpException error)
{
    if (m_done)
        return;
    // complete() runs before the abort, so the signals the abort raises find this waiter done and
    // disconnected and cannot replace the failure.
    failure = std::move(error);
    complete();
    m_reply->abort();
}

void ReplyWaiter::complete()
{
    if (m_done)
        return;
    m_done = true;
    m_connectTimer.stop();
    m_receiveTimer.stop();
    disconnect(m_reply, nullptr, this, nullptr);
    // A callback is called at once; a coroutine is resumed in a later turn, after the caller of
    // complete() has finished, e.g. after fail() has aborted the reply.
    if (m_onDone)
        std::exchange(m_onDone, {})();
    else if (auto h = std::exchange(m_continuation, {}))
        resumeLater(h);
}

HttpResponse responseHead(QNetworkReply *reply)
{
    HttpResponse response;
    // An absent status attribute reads as 0.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.add(pair.first, pair.second);
    response.url = reply->url();
    return response;
}

std::optional<HttpException> missingStatusFailure(QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return transportFailure(reply).value_or(
        HttpException(HttpException::Kind::Connection, QStringLiteral("The response has no status")));
}

} // namespace velcarion
