#pragma once
// Waits for a QNetworkReply's head (streamed bodies) or its end, enforcing the connect and receive
// time-outs and the cancel token. Lives on the reply's thread; it is awaited there by a coroutine
// (wait()), or tells a callback when it is done (onDone).

#include "core/cancel_token.h"
#include "core/http_exception.h"

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace velcarion {

class ReplyWaiter : public QObject {
public:
    ReplyWaiter(QNetworkReply *reply, int connectTimeoutMs, int receiveTimeoutMs,
                std::shared_ptr<CancelToken> cancelToken, bool untilHead);

    // Set when the wait ended in a time-out or a cancellation (the reply is then aborted).
    std::optional<HttpException> failure;

    // Called once, on the reply's thread, when the wait is over (instead of resuming a coroutine).
    void onDone(std::function<void()> callback) { m_onDone = std::move(callback); }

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
    bool headArrived() const;
    void connected() { m_connectTimer.stop(); }
    void restartReceiveTimer();
    void fail(HttpException error);
    void complete();

    QNetworkReply *m_reply;
    QTimer m_connectTimer;
    QTimer m_receiveTimer;
    int m_connectTimeoutMs;
    int m_receiveTimeoutMs;
    bool m_untilHead;
    bool m_done = false;
    std::coroutine_handle<> m_continuation;
    std::function<void()> m_onDone;
};

// The status, reason, headers and address of a reply whose head arrived.
HttpResponse responseHead(QNetworkReply *reply);

// After the wait: a failure when the reply has no status (the transport failure, if any, says why).
std::optional<HttpException> missingStatusFailure(QNetworkReply *reply);

} // namespace velcarion
