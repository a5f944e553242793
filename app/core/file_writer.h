#pragma once
// A file written on a worker thread, so that a slow disk never holds the UI thread while a body
// streams into it. Chunks are written in the order given. After the first failed write the rest are
// dropped and the failure is reported by the next write() or by close(). At most maxPendingBytes
// wait to be written: co_await write() waits (resuming from the event loop) while more do.
//
// A writer dropped without close() still writes what it was given and closes its file on the worker.

#include <QIODevice>
#include <QString>

#include <coroutine>
#include <memory>

namespace velcarion {

class FileWriter {
public:
    static constexpr qint64 maxPendingBytes = 8 * 1024 * 1024;

    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Opens the file on the calling thread; false with errorString() when it cannot be opened.
    bool open(const QString &path, QIODevice::OpenMode mode);
    // Why the open or a write failed.
    QString errorString() const;

    struct Wait;
    // Queues chunk; co_await it: true while every write so far succeeded.
    Wait write(QByteArray chunk);
    // Writes what is queued and closes the file; co_await it: true when every write succeeded.
    Wait close();

    struct State;
    struct Wait {
        std::shared_ptr<State> state;
        bool closing;
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> h);
        bool await_resume() const;
    };

private:
    std::shared_ptr<State> d;
};

} // namespace velcarion
