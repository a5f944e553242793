#include "engine/task.h"

#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

using namespace velcarion;

namespace {

Task<int> answerAfter(int ms, int value)
{
    co_await delay(ms);
    co_return value;
}

Task<int> failAfter(int ms)
{
    co_await delay(ms);
    throw std::runtime_error("boom");
}

Task<int> sumOf()
{
    int a = co_await answerAfter(5, 40);
    int b = co_await answerAfter(0, 2);
    co_return a + b;
}

Task<void> immediate(int *steps)
{
    *steps += 1;
    co_return;
}

class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired(int value, QString text);
    void bare();
};

// A state-like object whose handler keeps working after an await only while the object lives.
class Screen : public QObject {
public:
    int touched = 0;
    Task<void> handler(bool *reachedGuard)
    {
        QPointer<Screen> mounted(this);
        co_await delay(20);
        *reachedGuard = true;
        if (!mounted)
            co_return;
        touched += 1;
    }
};

template <typename T>
T runToEnd(Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    [](Task<T> t, std::optional<T> *out, std::exception_ptr *err, bool *flag) -> Task<void> {
        try {
            out->emplace(co_await t);
        } catch (...) {
            *err = std::current_exception();
        }
        *flag = true;
    }(std::move(task), &result, &error, &done);
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        throw std::runtime_error("the task did not end");
    if (error)
        std::rethrow_exception(error);
    return *result;
}

} // namespace

class TaskTest : public QObject {
    Q_OBJECT
private slots:
    void resultsFlowThroughAwaits() { QCOMPARE(runToEnd(sumOf()), 42); }

    void failurePropagatesToTheAwaiter()
    {
        auto outer = []() -> Task<QString> {
            try {
                co_await failAfter(1);
            } catch (const std::exception &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(runToEnd(outer()), QStringLiteral("boom"));
    }

    void startsEagerlyButResumesInALaterTurn()
    {
        int steps = 0;
        bool resumed = false;
        auto task = [](int *s, bool *r) -> Task<void> {
            co_await immediate(s);
            *r = true;
        }(&steps, &resumed);
        // Ran up to its first suspension synchronously...
        QCOMPARE(steps, 1);
        // ...but the await of an already finished task still resumes from the event loop.
        QVERIFY(!resumed);
        QTRY_VERIFY(resumed);
    }

    void unobservedFailureIsLoggedNotThrown()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unhandled failure.*boom"));
        {
            auto dropped = failAfter(1);
        }
        QTest::qWait(30);
    }

    void signalAwaiterDeliversArguments()
    {
        Emitter emitter;
        auto task = [](Emitter *e) -> Task<QString> {
            auto [value, text] = co_await awaitSignal(e, &Emitter::fired);
            co_return text + QString::number(value);
        }(&emitter);
        QTimer::singleShot(5, &emitter, [&] { emit emitter.fired(7, QStringLiteral("x")); });
        QCOMPARE(runToEnd(std::move(task)), QStringLiteral("x7"));
    }

    void signalAwaiterFailsWhenSenderDies()
    {
        auto *emitter = new Emitter;
        auto task = [](Emitter *e) -> Task<int> {
            co_await awaitSignal(e, &Emitter::bare);
            co_return 1;
        }(emitter);
        QTimer::singleShot(5, emitter, [emitter] { emitter->deleteLater(); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runToEnd(std::move(task)));
    }

    void futureAwaiterRunsOffThreadAndResumesOnUiThread()
    {
        auto *uiThread = QThread::currentThread();
        auto task = [](QThread *ui) -> Task<bool> {
            QThread *worker = co_await awaitFuture(QtConcurrent::run([] { return QThread::currentThread(); }));
            co_return worker != ui && QThread::currentThread() == ui;
        }(uiThread);
        QVERIFY(runToEnd(std::move(task)));
    }

    void futureFailureIsRethrown()
    {
        auto task = []() -> Task<int> {
            co_return co_await awaitFuture(QtConcurrent::run([]() -> int { throw std::runtime_error("worker"); }));
        }();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runToEnd(std::move(task)));
    }

    void noResumptionIntoADestroyedObject()
    {
        bool reachedGuard = false;
        auto *screen = new Screen;
        auto task = screen->handler(&reachedGuard);
        delete screen;
        QTRY_VERIFY(reachedGuard);
        // Nothing touched freed memory: the guard ended the handler (ASan/valgrind would flag it).
        QVERIFY(task.isDone());
    }
};

QTEST_GUILESS_MAIN(TaskTest)
#include "test_task.moc"
