// Several callers awaiting one running task: they share its run, its result and its failure; a call
// after the end starts afresh; a caller whose owner goes leaves the run to the others.

#include "core/in_flight.h"
#include "engine/task.h"

#include <QPointer>
#include <QtTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace velcarion;

namespace {

// Ends the work it is given: with a value, or with a failure when the text is not empty.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened(int value, QString failure);
};

// Work that counts its starts and waits for the gate.
Task<int> gatedWork(Gate *gate, int *starts)
{
    ++*starts;
    const auto [value, failure] = co_await awaitSignal(gate, &Gate::opened);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return value;
}

// What one awaiter saw.
struct Outcome {
    bool done = false;
    std::optional<int> value;
    QString failure;
    bool cancelled = false;
};

Task<void> record(Task<int> task, std::shared_ptr<Outcome> out)
{
    try {
        out->value = co_await task;
    } catch (const TaskCancelled &) {
        out->cancelled = true;
    } catch (const std::exception &e) {
        out->failure = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// A screen state that awaits the shared work while it lives and then touches its members.
class Screen : public QObject {
public:
    int touched = 0;
    std::optional<int> seen;
    Task<void> show(Task<int> work)
    {
        const int value = co_await whileAlive(this, std::move(work));
        seen = value;
        ++touched;
    }
};

// A holder whose work stops when the holder is destroyed.
class Owner : public QObject {
public:
    Task<int> work(Gate *gate, int *starts) { co_return co_await whileAlive(this, gatedWork(gate, starts)); }
};

} // namespace

class InFlightTest : public QObject {
    Q_OBJECT

private slots:
    void joinersShareOneRun_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the run answers") << QString();
        QTest::newRow("the run fails") << QStringLiteral("no connection");
    }

    void joinersShareOneRun()
    {
        QFETCH(QString, failure);
        Gate gate;
        int starts = 0;
        InFlight<int> loads;
        auto first = std::make_shared<Outcome>();
        auto second = std::make_shared<Outcome>();
        Task<void> a = record(loads.run([&] { return gatedWork(&gate, &starts); }), first);
        Task<void> b = record(loads.run([&] { return gatedWork(&gate, &starts); }), second);
        QCOMPARE(starts, 1);
        QVERIFY(loads.isRunning());

        emit gate.opened(42, failure);
        QTRY_VERIFY(first->done && second->done);
        for (const auto &outcome : {first, second}) {
            QCOMPARE(outcome->failure, failure);
            QCOMPARE(outcome->value, failure.isEmpty() ? std::optional<int>(42) : std::nullopt);
        }
        QCOMPARE(starts, 1);
        QVERIFY(!loads.isRunning());
    }

    void aCallAfterTheEndStartsANewRun()
    {
        Gate gate;
        int starts = 0;
        InFlight<int> loads;
        auto first = std::make_shared<Outcome>();
        Task<void> a = record(loads.run([&] { return gatedWork(&gate, &starts); }), first);
        emit gate.opened(1, QString());
        QTRY_VERIFY(first->done);

        auto second = std::make_shared<Outcome>();
        Task<void> b = record(loads.run([&] { return gatedWork(&gate, &starts); }), second);
        QCOMPARE(starts, 2);
        emit gate.opened(2, QString());
        QTRY_VERIFY(second->done);
        QCOMPARE(first->value, std::optional<int>(1));
        QCOMPARE(second->value, std::optional<int>(2));
    }

    void aJoinerWhoseOwnerGoesLeavesTheRunToTheOther_data()
    {
        QTest::addColumn<bool>("goneJoinsFirst"); // the joiner whose owner goes is the one that started the run
        QTest::addColumn<bool>("detached");       // it was started with detach rather than awaited with whileAlive
        QTest::newRow("starter's owner gone, whileAlive") << true << false;
        QTest::newRow("starter's owner gone, detached") << true << true;
        QTest::newRow("second joiner's owner gone, whileAlive") << false << false;
        QTest::newRow("second joiner's owner gone, detached") << false << true;
    }

    void aJoinerWhoseOwnerGoesLeavesTheRunToTheOther()
    {
        QFETCH(bool, goneJoinsFirst);
        QFETCH(bool, detached);
        QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        Gate gate;
        int starts = 0;
        InFlight<int> loads;
        auto *leaving = new Screen;
        QPointer<Screen> leavingAlive(leaving);
        Screen staying;
        auto start = [&](Screen *screen) {
            Task<int> work = loads.run([&] { return gatedWork(&gate, &starts); });
            if (detached)
                detach(screen, screen->show(std::move(work)));
            else
                [[maybe_unused]] Task<void> shown = screen->show(std::move(work));
        };
        start(goneJoinsFirst ? leaving : &staying);
        start(goneJoinsFirst ? &staying : leaving);
        QCOMPARE(starts, 1);

        delete leaving;
        QVERIFY(loads.isRunning());
        emit gate.opened(7, QString());
        QTRY_COMPARE(staying.touched, 1);
        QCOMPARE(staying.seen, std::optional<int>(7));
        QCOMPARE(starts, 1);
        QVERIFY(!leavingAlive);
    }

    // The work's own owner goes: every joiner learns it was cancelled, and a joiner nobody awaits
    // ends quietly, as the work itself does.
    void workCancelledReachesEveryJoinerQuietly()
    {
        QTest::failOnWarning(QRegularExpression("Unhandled failure"));
        Gate gate;
        int starts = 0;
        InFlight<int> loads;
        auto *owner = new Owner;
        auto awaited = std::make_shared<Outcome>();
        Task<void> a = record(loads.run([&] { return owner->work(&gate, &starts); }), awaited);
        {
            [[maybe_unused]] Task<int> letGo = loads.run([&] { return owner->work(&gate, &starts); });
        }
        delete owner;
        emit gate.opened(3, QString());
        QTRY_VERIFY(awaited->done);
        QVERIFY(awaited->cancelled);
        QCOMPARE(starts, 1);
        // The let-go joiner was resumed in the same turn as the awaited one, before it reported.
    }
};

QTEST_MAIN(InFlightTest)
#include "test_in_flight.moc"
