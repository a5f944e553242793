#include "core/http_body_stream.h"

#include "core/cancel_token.h"
#include "core/network_failure.h"
#include "core/network_thread.h"
#include "core/reply_waiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <deque>

namespace velcarion {

// Shared by the reader (UI thread), every pending next() and the network thread's side.
struct HttpBodyStream::State : std::enable_shared_from_this<State> {
    // Guarded by mutex: written by the network thread, taken by the reader.
    QMutex mutex;
    std::optional<HttpResponse> headReceived;
    std::deque<QByteArray> chunks;
    qint64 queued = 0;          // bytes in chunks
    bool ended = false;         // nothing more will come
    std::optional<HttpException> failure; // after the chunks
    bool readerWaiting = false; // the reader wants a wake-up when something comes
    bool blocked = false;       // the network side stopped reading: the queue was full
    bool abandoned = false;     // the reader is gone or closed: the network side stops

    // Reader's thread only.
    std::coroutine_handle<> waiter;
    std::optional<HttpException> closedWith;
    std::shared_ptr<CancelToken> cancelToken;
    QMetaObject::Connection cancelConnection;

    // Network thread only.
    QPointer<QNetworkReply> reply;
    QTimer *receiveTimer = nullptr; // children of the reply
    QTimer *gatherTimer = nullptr;
    QByteArray pending;             // gathered, not yet handed over
    QElapsedTimer sinceHandOver;
    int receiveTimeoutMs = 0;
    bool done = false;
    QMetaObject::Connection destroyedConnection;

    // --- reader's side ---

    // Resumes the waiting reader (from the event loop: this runs in a posted call or a later turn).
    void wakeReader()
    {
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }

    void closeWith(HttpException error)
    {
        if (closedWith)
            return;
        closedWith = std::move(error);
        QObject::disconnect(cancelConnection);
        {
            QMutexLocker lock(&mutex);
            abandoned = true;
            readerWaiting = false;
        }
        NetworkThread::post([self = shared_from_this()](QNetworkAccessManager &) { self->stopReply(); });
        if (auto h = std::exchange(waiter, {}))
            resumeLater(h);
    }

    // Called with the mutex held: the queue has room again, so the network side may read on.
    bool takeRoom()
    {
        if (!blocked || queued >= queueLimit)
            return false;
        blocked = false;
        return true;
    }

    // --- network side ---

    void start(Setup setup, QNetworkAccessManager &manager)
    {
        {
            QMutexLocker lock(&mutex);
            if (abandoned)
                return; // cancelled before it was sent
        }
        QNetworkReply *r = (setup.method == "GET" && setup.body.isEmpty())
                               ? manager.get(setup.request)
                               : manager.sendCustomRequest(setup.request, setup.method, setup.body);
        r->setReadBufferSize(replyBufferSize);
        reply = r;
        receiveTimeoutMs = setup.receiveTimeoutMs;
        // Replies die with the manager when the thread ends: the reader then hears of a lost connection.
        destroyedConnection = QObject::connect(r, &QObject::destroyed, [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && !self->done)
                self->finish(HttpException(HttpException::Kind::Connection, QStringLiteral("The network thread has ended")));
        });
        auto *waiter = new ReplyWaiter(r, setup.connectTimeoutMs, setup.receiveTimeoutMs, nullptr, true);
        waiter->setParent(r);
        waiter->onDone([self = shared_from_this(), waiter] {
            waiter->deleteLater();
            self->headDone(waiter->failure);
        });
    }

    void headDone(std::optional<HttpException> failed)
    {
        if (done || !reply)
            return; // closed by the reader meanwhile
        if (!failed)
            failed = missingStatusFailure(reply);
        if (failed) {
            finish(std::move(*failed));
            return;
        }
        {
            QMutexLocker lock(&mutex);
            headReceived = responseHead(reply);
            wakeLocked();
        }
        receiveTimer = new QTimer(reply);
        receiveTimer->setSingleShot(true);
        receiveTimer->setTimerType(Qt::PreciseTimer); // the wait between chunks is a lower bound
        QObject::connect(receiveTimer, &QTimer::timeout, reply, [this] {
            finish(HttpException(HttpException::Kind::ReceiveTimeout,
                                 QStringLiteral("No data received for %1 ms").arg(receiveTimeoutMs)));
        });
        gatherTimer = new QTimer(reply);
        gatherTimer->setSingleShot(true);
        QObject::connect(gatherTimer, &QTimer::timeout, reply, [this] { handOver(); });
        sinceHandOver.start();
        // Connections use the reply as context: they end with it, and the reply ends before this state.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] {
            restartReceiveTimer();
            pump();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { pump(); });
        restartReceiveTimer();
        pump();
    }

    void restartReceiveTimer()
    {
        if (receiveTimeoutMs > 0 && receiveTimer && !done)
            receiveTimer->start(receiveTimeoutMs);
    }

    // Moves what the reply holds into chunks while the reader's queue has room.
    void pump()
    {
        if (done || !reply)
            return;
        for (;;) {
            const qint64 available = reply->bytesAvailable();
            if (available <= 0)
                break;
            qint64 room = 0;
            {
                QMutexLocker lock(&mutex);
                if (abandoned)
                    return;
                room = queueLimit - queued - pending.size();
                if (room <= 0)
                    blocked = true;
            }
            if (room <= 0) {
                // The reader is behind: no data is wanted now, so no time-out runs either.
                receiveTimer->stop();
                return;
            }
            const qint64 count = std::min({available, room, chunkSize - qint64(pending.size())});
            const qsizetype before = pending.size();
            pending.resize(before + count);
            const qint64 read = reply->read(pending.data() + before, count);
            pending.resize(before + std::max<qint64>(read, 0));
            if (read <= 0)
                break;
            if (pending.size() >= chunkSize)
                handOver();
        }
        if (reply->isFinished()) {
            finish(transportFailure(reply));
            return;
        }
        if (!pending.isEmpty() && !gatherTimer->isActive())
            gatherTimer->start(int(std::max<qint64>(0, gatherMs - sinceHandOver.elapsed())));
    }

    // Called by the reader's side when it took a chunk from a full queue.
    void resume()
    {
        if (done || !reply)
            return;
        restartReceiveTimer();
        pump();
    }

    void handOver()
    {
        if (gatherTimer)
            gatherTimer->stop();
        sinceHandOver.restart();
        if (pending.isEmpty())
            return;
        QMutexLocker lock(&mutex);
        queued += pending.size();
        chunks.push_back(std::exchange(pending, {}));
        wakeLocked();
    }

    // The end of the body: what was gathered goes first, then the end or the failure.
    void finish(std::optional<HttpException> failed)
    {
        if (done)
            return;
        handOver();
        done = true;
        {
            QMutexLocker lock(&mutex);
            ended = true;
            if (failed && !failure)
                failure = std::move(failed);
            wakeLocked();
        }
        stopReply();
    }

    // Closes the connection (when the body did not end by itself) and lets the reply go. Nothing of
    // ours runs for this reply again, though it is deleted only later.
    void stopReply()
    {
        done = true;
        if (receiveTimer)
            receiveTimer->stop();
        if (gatherTimer)
            gatherTimer->stop();
        receiveTimer = gatherTimer = nullptr;
        QNetworkReply *r = std::exchange(reply, nullptr);
        if (!r)
            return; // never sent, or being destroyed with its manager
        QObject::disconnect(destroyedConnection);
        QObject::disconnect(r, nullptr, r, nullptr);
        if (!r->isFinished())
            r->abort();
        r->deleteLater();
    }

    // With the mutex held: wakes the reader when it waits.
    void wakeLocked()
    {
        if (!readerWaiting)
            return;
        readerWaiting = false;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self = shared_from_this()] { self->wakeReader(); },
                                  Qt::QueuedConnection);
    }
};

namespace {

// Suspends the reader until the network side wakes it (it set readerWaiting under the mutex first).
struct WaitForNetwork {
    std::coroutine_handle<> *slot;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h) { *slot = h; }
    void await_resume() const {}
};

} // namespace

HttpBodyStream::HttpBodyStream(Setup setup, std::shared_ptr<CancelToken> cancelToken)
    : d(std::make_shared<State>())
{
    d->cancelToken = std::move(cancelToken);
    if (d->cancelToken) {
        d->cancelConnection = QObject::connect(d->cancelToken.get(), &CancelToken::cancelled, d->cancelToken.get(),
                                               [weak = std::weak_ptr<State>(d)] {
            if (auto state = weak.lock())
                state->closeWith(HttpException(HttpException::Kind::Cancel, state->cancelToken->reason()));
        });
    }
    const bool posted = NetworkThread::post([state = d, setup = std::move(setup)](QNetworkAccessManager &manager) mutable {
        state->start(std::move(setup), manager);
    });
    if (!posted) {
        QMutexLocker lock(&d->mutex);
        d->ended = true;
        d->failure = HttpException(HttpException::Kind::Connection, QStringLiteral("The application is closing"));
    }
}

HttpBodyStream::~HttpBodyStream()
{
    close();
    // The token lives on this thread; the state may end on the network thread.
    d->cancelToken.reset();
}

void HttpBodyStream::close()
{
    d->closeWith(HttpException(HttpException::Kind::Cancel, QStringLiteral("The body stream was closed")));
}

Task<HttpResponse> HttpBodyStream::head()
{
    std::shared_ptr<State> state = d;
    for (;;) {
        if (state->closedWith)
            throw *state->closedWith;
        {
            QMutexLocker lock(&state->mutex);
            if (state->headReceived)
                co_return *state->headReceived;
            if (state->failure)
                throw *state->failure;
            state->readerWaiting = true;
        }
        co_await WaitForNetwork{&state->waiter};
    }
}

Task<std::optional<QByteArray>> HttpBodyStream::next()
{
    std::shared_ptr<State> state = d;
    for (;;) {
        // A cancellation comes before data that is already here.
        if (state->closedWith)
            throw *state->closedWith;
        {
            QMutexLocker lock(&state->mutex);
            if (!state->chunks.empty()) {
                QByteArray chunk = std::move(state->chunks.front());
                state->chunks.pop_front();
                state->queued -= chunk.size();
                if (state->takeRoom()) {
                    NetworkThread::post([weak = std::weak_ptr<State>(state)](QNetworkAccessManager &) {
                        if (auto alive = weak.lock())
                            alive->resume();
                    });
                }
                co_return chunk;
            }
            if (state->failure)
                throw *state->failure;
            if (state->ended)
                co_return std::nullopt;
            state->readerWaiting = true;
        }
        co_await WaitForNetwork{&state->waiter};
    }
}

} // namespace velcarion
