#pragma once
// What the benchmarks share: the loopback platform server on a thread of its own, and a meter of the
// UI thread's longest stall.

#include "support/test_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace velcarion::bench {

using test::ScriptedAnswer;
using test::TestServer;

// The test server living on its own thread; every call to it runs there.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_anchor->moveToThread(&m_thread);
        run([this] { m_server = new TestServer; });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
        delete m_anchor; // its thread has ended
    }
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(m_anchor, f, Qt::BlockingQueuedConnection);
    }
    void on(const QByteArray &method, const QString &path, const ScriptedAnswer &answer)
    {
        run([&] { m_server->on(method, path, answer); });
    }
    QString base()
    {
        QString text;
        run([&] { text = m_server->base(); });
        return text;
    }

private:
    QThread m_thread;
    QObject *m_anchor = new QObject;
    TestServer *m_server = nullptr;
};

// Runs the event loop as the application does until predicate holds (checked every millisecond) or
// timeoutMs pass; whether it held. Unlike QTest::qWaitFor, which sleeps 10 ms between its passes and
// so stalls the thread it measures, nothing here blocks the UI thread.
template <typename Predicate>
bool spinUntil(Predicate predicate, int timeoutMs)
{
    if (predicate())
        return true;
    QEventLoop loop;
    bool held = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) {
            held = true;
            loop.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return held;
}

// The worst lateness of a 1 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - 1'000'000);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

} // namespace velcarion::bench
