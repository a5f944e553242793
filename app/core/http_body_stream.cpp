#include "core/http_body_stream.h"

#include "core/cancel_token.h"
#include "core/network_failure.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace velcarion {

// Shared with every pending next(), so a waiter never touches a destroyed stream.
struct HttpBodyStream::State {
    QPointer<QNetworkReply> reply;
    QTimer timer;
    int receiveTimeoutMs = 0;
    std::shared_ptr<CancelToken> cancelToken;
    bool ended = false;
    bool cancelled = false;
    std::optional<HttpException> failure;
    std::coroutine_handle<> waiter;

    void wake()
    {
        timer.stop();
        if (auto h = std::exchange(waiter, {}))
            resumeLater(h);
    }

    void abortWith(HttpException error)
    {
        if (!failure)
            failure = std::move(error);
        ended = true;
        if (reply) {
            QNetworkReply *r = reply;
            QObject::disconnect(r, nullptr, &timer, nullptr);
            r->abort();
        }
        wake();
    }

    bool hasSomething() const
    {
        return cancelled || failure || ended || (reply && reply->bytesAvailable() > 0);
    }
};

HttpBodyStream::HttpBodyStream(QNetworkReply *reply, int receiveTimeoutMs, std::shared_ptr<CancelToken> cancelToken)
    : d(std::make_shared<State>())
{
    d->reply = reply;
    d->receiveTimeoutMs = receiveTimeoutMs;
    d->cancelToken = std::move(cancelToken);
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer); // the wait between chunks is a lower bound
    State *state = d.get();

    // Connections use the timer as context: they end with the state.
    QObject::connect(&d->timer, &QTimer::timeout, [state] {
        state->abortWith(HttpException(HttpException::Kind::ReceiveTimeout,
                                       QStringLiteral("No data received for %1 ms").arg(state->receiveTimeoutMs)));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &d->timer, [state] { state->wake(); });
    auto onFinished = [state] {
        if (!state->failure) {
            if (auto failure = transportFailure(state->reply))
                state->failure = std::move(failure);
        }
        state->ended = true;
        state->wake();
    };
    QObject::connect(reply, &QNetworkReply::finished, &d->timer, onFinished);
    if (d->cancelToken) {
        QObject::connect(d->cancelToken.get(), &CancelToken::cancelled, &d->timer, [state] {
            state->cancelled = true;
            state->abortWith(HttpException(HttpException::Kind::Cancel, state->cancelToken->reason()));
        });
    }
    if (reply->isFinished())
        onFinished();
}

HttpBodyStream::~HttpBodyStream()
{
    close();
    if (d->reply)
        d->reply->deleteLater();
}

void HttpBodyStream::close()
{
    if (d->cancelled)
        return;
    d->cancelled = true;
    d->abortWith(HttpException(HttpException::Kind::Cancel, QStringLiteral("The body stream was closed")));
}

Task<std::optional<QByteArray>> HttpBodyStream::next()
{
    struct WaitForData {
        State *state;
        bool await_ready() const { return state->hasSomething(); }
        void await_suspend(std::coroutine_handle<> h)
        {
            state->waiter = h;
            if (state->receiveTimeoutMs > 0)
                state->timer.start(state->receiveTimeoutMs);
        }
        void await_resume() const {}
    };

    std::shared_ptr<State> state = d;
    for (;;) {
        if (state->cancelled && state->failure)
            throw *state->failure;
        if (state->reply && state->reply->bytesAvailable() > 0)
            co_return state->reply->read(chunkSize);
        if (state->failure)
            throw *state->failure;
        if (state->ended)
            co_return std::nullopt;
        co_await WaitForData{state.get()};
    }
}

} // namespace velcarion
