#include "engine/method_channel.h"
#include "engine/task.h"
#include "support/await_task.h"
#include "support/log_capture.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

using namespace velcarion;
using velcarion::test::awaitTask;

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

// Sets *flag when destroyed: tells whether a coroutine frame's locals were released.
struct Sentinel {
    bool *flag;
    ~Sentinel() { *flag = true; }
};

// A screen state whose handler is bound to it: after the object dies it never runs again.
class BoundScreen : public QObject {
public:
    explicit BoundScreen(int *touches) : touches(touches) {}
    int *touches;
    Task<int> handler(Task<int> work, bool *localsReleased)
    {
        Sentinel local{localsReleased};
        const int value = co_await whileAlive(this, std::move(work));
        *touches += 1; // stands for any access to the state's members
        co_return value;
    }
};

// Counts the coroutine frames alive that hold one: a frame that is freed destroys its locals.
struct FrameCounter {
    int *live;
    explicit FrameCounter(int *live) : live(live) { ++*live; }
    FrameCounter(const FrameCounter &) = delete;
    ~FrameCounter() { --*live; }
};

// An object whose member coroutine waits for work and then reads the object; outer() is the object's
// own work around it.
class Owner : public QObject {
public:
    Owner(int *touches, int *liveFrames) : touches(touches), liveFrames(liveFrames) {}
    int *touches;
    int *liveFrames;
    int bonus = 7;
    Task<int> inner(Task<int> work)
    {
        FrameCounter frame(liveFrames);
        const int answer = co_await work;
        *touches += 1; // stands for any access to the object's members
        co_return answer + bonus;
    }
    Task<void> outer(Task<int> work, QString *seen)
    {
        FrameCounter frame(liveFrames);
        const int answer = co_await inner(std::move(work));
        *touches += 1;
        *seen = QString::number(answer);
    }
};

// Another object, which awaits an Owner's member coroutine in one of its own.
class Onlooker : public QObject {
public:
    int resumed = 0;
    Task<void> watch(Owner *owner, Task<int> work, QString *seen, int *liveFrames)
    {
        FrameCounter frame(liveFrames);
        try {
            *seen = QString::number(co_await owner->inner(std::move(work)));
        } catch (const TaskCancelled &) {
            *seen = QStringLiteral("cancelled");
        }
        ++resumed;
    }
};

// A holder that starts work nobody awaits, bound to it: the work waits for awaited, then for the
// gate's signal.
class Holder : public QObject {
public:
    Holder(int *steps, int *liveFrames) : steps(steps), liveFrames(liveFrames) {}
    int *steps;
    int *liveFrames;
    void start(Task<int> awaited, Emitter *gate) { detach(this, work(std::move(awaited), gate)); }

private:
    Task<void> work(Task<int> awaited, Emitter *gate)
    {
        FrameCounter frame(liveFrames);
        co_await awaited;
        *steps += 1; // stands for any access to the holder's members after an await
        co_await awaitSignal(gate, &Emitter::bare);
        *steps += 1;
    }
};

} // namespace

class TaskTest : public QObject {
    Q_OBJECT
private slots:
    void resultsFlowThroughAwaits() { QCOMPARE(awaitTask(sumOf()), 42); }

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
        QCOMPARE(awaitTask(outer()), QStringLiteral("boom"));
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
        test::LogCapture log;
        {
            auto dropped = failAfter(1);
        }
        QTRY_VERIFY(log.all().contains(QRegularExpression("Unhandled failure.*boom")));
    }

    void signalAwaiterDeliversArguments()
    {
        Emitter emitter;
        auto task = [](Emitter *e) -> Task<QString> {
            auto [value, text] = co_await awaitSignal(e, &Emitter::fired);
            co_return text + QString::number(value);
        }(&emitter);
        QTimer::singleShot(5, &emitter, [&] { emit emitter.fired(7, QStringLiteral("x")); });
        QCOMPARE(awaitTask(std::move(task)), QStringLiteral("x7"));
    }

    void signalAwaiterFailsWhenSenderDies()
    {
        auto *emitter = new Emitter;
        auto task = [](Emitter *e) -> Task<int> {
            co_await awaitSignal(e, &Emitter::bare);
            co_return 1;
        }(emitter);
        QTimer::singleShot(5, emitter, [emitter] { emitter->deleteLater(); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(task)));
    }

    void futureAwaiterRunsOffThreadAndResumesOnUiThread()
    {
        auto *uiThread = QThread::currentThread();
        auto task = [](QThread *ui) -> Task<bool> {
            QThread *worker = co_await awaitFuture(QtConcurrent::run([] { return QThread::currentThread(); }));
            co_return worker != ui && QThread::currentThread() == ui;
        }(uiThread);
        QVERIFY(awaitTask(std::move(task)));
    }

    void futureFailureIsRethrown()
    {
        auto task = []() -> Task<int> {
            co_return co_await awaitFuture(QtConcurrent::run([]() -> int { throw std::runtime_error("worker"); }));
        }();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(task)));
    }

    void noResumptionIntoADestroyedObject()
    {
        bool reachedGuard = false;
        auto *screen = new Screen;
        auto task = screen->handler(&reachedGuard);
        delete screen;
        // A member coroutine of a QObject is bound to it: it ends without being resumed, so not even
        // its own guard runs (nothing touches freed memory; ASan/valgrind would flag it).
        QTRY_VERIFY(task.isDone());
        QVERIFY(!reachedGuard);
    }

    void memberCoroutineAwaitedByAnotherTaskNeverResumesIntoItsGoneObject_data()
    {
        QTest::addColumn<QString>("awaitedBy");
        QTest::addColumn<bool>("ownerGoes");
        for (const char *by : {"the owner's detached work", "a plain task", "a member coroutine of a live object"}) {
            QTest::addRow("%s, owner lives", by) << QString::fromLatin1(by) << false;
            QTest::addRow("%s, owner destroyed while the member awaits", by) << QString::fromLatin1(by) << true;
        }
    }

    void memberCoroutineAwaitedByAnotherTaskNeverResumesIntoItsGoneObject()
    {
        QFETCH(QString, awaitedBy);
        QFETCH(bool, ownerGoes);
        QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        int ownerTouches = 0;
        int liveFrames = 0;
        QString seen; // what the awaiting coroutine got from the member coroutine
        auto *owner = new Owner(&ownerTouches, &liveFrames);
        Onlooker onlooker;
        std::optional<Task<void>> awaiting;
        if (awaitedBy == QLatin1String("the owner's detached work")) {
            detach(owner, owner->outer(answerAfter(10, 7), &seen));
        } else if (awaitedBy == QLatin1String("a plain task")) {
            awaiting.emplace([](Owner *o, QString *out, int *frames) -> Task<void> {
                FrameCounter frame(frames);
                try {
                    *out = QString::number(co_await o->inner(answerAfter(10, 7)));
                } catch (const TaskCancelled &) {
                    *out = QStringLiteral("cancelled");
                }
            }(owner, &seen, &liveFrames));
        } else {
            awaiting.emplace(onlooker.watch(owner, answerAfter(10, 7), &seen, &liveFrames));
        }
        QCOMPARE(liveFrames, 2); // the awaiting coroutine and the member it waits in
        if (ownerGoes) {
            delete owner;
            owner = nullptr;
        }
        // Every frame is freed: run to its end, or ended when its object went.
        QTRY_COMPARE(liveFrames, 0);
        const bool detached = awaitedBy == QLatin1String("the owner's detached work");
        if (ownerGoes) {
            QCOMPARE(ownerTouches, 0);
            QCOMPARE(seen, detached ? QString() : QStringLiteral("cancelled"));
        } else {
            QCOMPARE(ownerTouches, detached ? 2 : 1);
            QCOMPARE(seen, QStringLiteral("14"));
        }
        // An awaiting object that lives goes on after the cancellation.
        QCOMPARE(onlooker.resumed, awaitedBy == QLatin1String("a member coroutine of a live object") ? 1 : 0);
        delete owner;
    }

    void boundCoroutineNeverResumesIntoADestroyedObject_data()
    {
        QTest::addColumn<bool>("destroyWhileWaiting");
        QTest::addColumn<bool>("workFails");
        QTest::newRow("alive, work answers") << false << false;
        QTest::newRow("alive, work fails") << false << true;
        QTest::newRow("destroyed while waiting for an answer") << true << false;
        QTest::newRow("destroyed while waiting for a failure") << true << true;
    }

    void boundCoroutineNeverResumesIntoADestroyedObject()
    {
        QFETCH(bool, destroyWhileWaiting);
        QFETCH(bool, workFails);
        // A cancelled task is no failure worth a log line.
        QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        int touches = 0;
        bool localsReleased = false;
        auto *screen = new BoundScreen(&touches);
        Task<int> work = workFails ? failAfter(10) : answerAfter(10, 7);
        Task<int> handler = screen->handler(std::move(work), &localsReleased);
        if (destroyWhileWaiting)
            delete screen;

        std::optional<int> value;
        QString failure;
        bool cancelled = false;
        try {
            value = awaitTask(std::move(handler));
        } catch (const TaskCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        QVERIFY(localsReleased);
        if (destroyWhileWaiting) {
            QVERIFY(cancelled);
            QCOMPARE(touches, 0);
        } else {
            QVERIFY(!cancelled);
            QCOMPARE(failure, workFails ? QStringLiteral("boom") : QString());
            QCOMPARE(value, workFails ? std::nullopt : std::optional<int>(7));
            QCOMPARE(touches, workFails ? 0 : 1);
            delete screen;
        }
    }

    void droppedBoundTaskOfADestroyedObjectEndsQuietly()
    {
        QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        int touches = 0;
        bool localsReleased = false;
        auto *screen = new BoundScreen(&touches);
        {
            // Started and let go, like a handler the view fired.
            auto dropped = screen->handler(answerAfter(5, 1), &localsReleased);
        }
        delete screen;
        QTRY_VERIFY(localsReleased); // the frame is gone: nothing can touch the object after this
        QCOMPARE(touches, 0);
    }

    void detachedTaskRunsOnlyWhileItsOwnerLives_data()
    {
        QTest::addColumn<int>("destroyAfterSteps"); // -1: the owner lives on
        QTest::addColumn<bool>("workFails");
        QTest::addColumn<int>("expectedSteps");
        QTest::newRow("owner lives, work answers") << -1 << false << 2;
        QTest::newRow("owner lives, work fails") << -1 << true << 0;
        QTest::newRow("owner gone during the first await") << 0 << false << 0;
        QTest::newRow("owner gone while a failure is on its way") << 0 << true << 0;
        QTest::newRow("owner gone during a later await") << 1 << false << 1;
    }

    void detachedTaskRunsOnlyWhileItsOwnerLives()
    {
        QFETCH(int, destroyAfterSteps);
        QFETCH(bool, workFails);
        QFETCH(int, expectedSteps);
        if (workFails && destroyAfterSteps < 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unhandled failure.*boom"));
        else
            QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        int steps = 0;
        int liveFrames = 0;
        Emitter gate;
        auto *holder = new Holder(&steps, &liveFrames);
        holder->start(workFails ? failAfter(10) : answerAfter(10, 7), &gate);
        QCOMPARE(liveFrames, 1); // started eagerly, waits now
        if (destroyAfterSteps >= 0) {
            QTRY_COMPARE(steps, destroyAfterSteps);
            delete holder;
            holder = nullptr;
        }
        if (!workFails) {
            if (holder)
                QTRY_COMPARE(steps, 1);
            emit gate.bare();
        }
        // The frame is freed either way: run to its end, or ended when its owner went.
        QTRY_COMPARE(liveFrames, 0);
        QCOMPARE(steps, expectedSteps);
        delete holder;
    }

    void methodChannelCallResumesFromTheEventLoop()
    {
        MethodChannel channel(QStringLiteral("test/task"));
        bool resumed = false;
        bool resumedInsideAnswer = false;
        channel.setMethodCallHandler([&](const QString &, const QVariant &arguments, const MethodResult &result) {
            result.success(arguments.toInt() + 1);
            // The answer is given; the caller must not have run inside it.
            resumedInsideAnswer = resumed;
        });
        auto task = [](MethodChannel c, bool *flag) -> Task<int> {
            const int answer = (co_await c.invoke(QStringLiteral("next"), 41)).toInt();
            *flag = true;
            co_return answer;
        }(channel, &resumed);
        QVERIFY(!resumed);
        QCOMPARE(awaitTask(std::move(task)), 42);
        QVERIFY(!resumedInsideAnswer);
        channel.setMethodCallHandler(nullptr);
    }

    void endOfFrameWaitsForThePresentedFrame_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("a shown window: after its next frame") << true;
        QTest::newRow("a hidden window: in a later turn") << false;
    }

    void endOfFrameWaitsForThePresentedFrame()
    {
        QFETCH(bool, shown);
        QQuickWindow window;
        window.resize(160, 120);
        if (shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        int framesSeen = 0;
        connect(&window, &QQuickWindow::frameSwapped, this, [&] { ++framesSeen; }, Qt::QueuedConnection);
        // Let frames already under way land first.
        QTest::qWait(50);
        framesSeen = 0;

        bool resumed = false;
        int framesAtResume = -1;
        auto task = [](QQuickWindow *w, bool *flag, int *seen, int *atResume) -> Task<void> {
            co_await endOfFrame(w);
            *atResume = *seen;
            *flag = true;
        }(&window, &resumed, &framesSeen, &framesAtResume);
        QVERIFY(!resumed); // never inside the call
        QTRY_VERIFY(resumed);
        if (shown)
            QVERIFY(framesAtResume >= 1);
        else
            QCOMPARE(framesAtResume, 0);
    }

    void endOfFrameOfAWindowClosedMeanwhile()
    {
        auto *window = new QQuickWindow;
        window->resize(160, 120);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        bool resumed = false;
        auto task = [](QQuickWindow *w, bool *flag) -> Task<void> {
            co_await endOfFrame(w);
            *flag = true;
        }(window, &resumed);
        delete window; // before any frame could be presented
        QTRY_VERIFY(resumed);
    }
};

QTEST_MAIN(TaskTest)
#include "test_task.moc"
