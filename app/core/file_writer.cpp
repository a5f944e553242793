#include "core/file_writer.h"

#include "core/background_priority.h"

#include "engine/task.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>

#include <deque>

namespace velcarion {

namespace {

// Shared by every writer; each writer has at most one job on it at a time, which keeps its order.
QThreadPool &writerPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(4);
        pool.setObjectName(QStringLiteral("FileWriters"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

struct FileWriter::State : std::enable_shared_from_this<State> {
    QMutex mutex;
    QFile file;
    std::deque<QByteArray> queue;
    qint64 pendingBytes = 0;
    bool working = false;   // a job runs on the pool
    bool closeAsked = false;
    bool closed = false;    // by the job, after the last chunk
    bool failed = false;
    QString error;
    std::coroutine_handle<> waiter;
    bool waiterClosing = false;

    // Under the mutex.
    bool satisfied(bool closing) const
    {
        return closing ? closed : (failed || pendingBytes <= FileWriter::maxPendingBytes);
    }

    // Under the mutex: starts the job when none runs.
    void startWork()
    {
        if (working)
            return;
        working = true;
        writerPool().start([self = shared_from_this()] { self->work(); });
    }

    // Under the mutex: resumes the waiting coroutine once its condition holds.
    void wakeIfSatisfied()
    {
        if (waiter && satisfied(waiterClosing))
            resumeLater(std::exchange(waiter, {}));
    }

    void work()
    {
        lowerCurrentThreadPriority();
        for (;;) {
            QByteArray chunk;
            bool skip = false;
            {
                QMutexLocker lock(&mutex);
                if (queue.empty()) {
                    if (closeAsked && !closed) {
                        file.close();
                        closed = true;
                    }
                    working = false;
                    wakeIfSatisfied();
                    return;
                }
                chunk = queue.front();
                skip = failed;
            }
            // The write itself runs without the lock: the UI thread may queue meanwhile.
            QString writeError;
            if (!skip && file.write(chunk) != chunk.size())
                writeError = file.errorString();
            QMutexLocker lock(&mutex);
            queue.pop_front();
            pendingBytes -= chunk.size();
            if (!writeError.isEmpty() && !failed) {
                failed = true;
                error = writeError;
            }
            wakeIfSatisfied();
        }
    }
};

FileWriter::FileWriter() : d(std::make_shared<State>()) {}

FileWriter::~FileWriter()
{
    QMutexLocker lock(&d->mutex);
    d->waiter = {}; // its coroutine goes with this writer
    if (!d->file.isOpen() || d->closeAsked)
        return;
    d->closeAsked = true;
    d->startWork();
}

bool FileWriter::open(const QString &path, QIODevice::OpenMode mode)
{
    QMutexLocker lock(&d->mutex);
    d->file.setFileName(path);
    if (d->file.open(mode))
        return true;
    d->failed = true;
    d->error = d->file.errorString();
    return false;
}

QString FileWriter::errorString() const
{
    QMutexLocker lock(&d->mutex);
    return d->error;
}

FileWriter::Wait FileWriter::write(QByteArray chunk)
{
    QMutexLocker lock(&d->mutex);
    if (!d->failed && !d->closeAsked && !chunk.isEmpty()) {
        d->pendingBytes += chunk.size();
        d->queue.push_back(std::move(chunk));
        d->startWork();
    }
    return Wait{d, false};
}

FileWriter::Wait FileWriter::close()
{
    QMutexLocker lock(&d->mutex);
    if (!d->closeAsked) {
        d->closeAsked = true;
        if (d->file.isOpen())
            d->startWork();
        else
            d->closed = true;
    }
    return Wait{d, true};
}

bool FileWriter::Wait::await_ready() const
{
    QMutexLocker lock(&state->mutex);
    return state->satisfied(closing);
}

bool FileWriter::Wait::await_suspend(std::coroutine_handle<> h)
{
    QMutexLocker lock(&state->mutex);
    // The worker may have got there between await_ready and now.
    if (state->satisfied(closing))
        return false;
    state->waiter = h;
    state->waiterClosing = closing;
    return true;
}

bool FileWriter::Wait::await_resume() const
{
    QMutexLocker lock(&state->mutex);
    return !state->failed;
}

} // namespace velcarion
