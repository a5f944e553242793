// The Navigator's route stack and the requests it sends to the shell: after each operation exactly
// one request signal with its route and arguments, and depth/currentRoute already updated.

#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;

namespace {

// The four operations the tests drive. Only Pop takes no route, which is why the refusal rows
// below leave it out.
enum class Op { Push, Replace, PushAndRemoveAll, Pop };

// One spy per request signal and per change signal. Built after any setup steps, so only the
// operation under test is counted.
struct Spies {
    explicit Spies(Navigator *n)
        : push(n, &Navigator::pushRequested), replace(n, &Navigator::replaceRequested),
          removeAll(n, &Navigator::pushAndRemoveAllRequested), pop(n, &Navigator::popRequested),
          depth(n, &Navigator::depthChanged), route(n, &Navigator::currentRouteChanged)
    {
    }
    // Counts request signals only, leaving out depth and route changes. So 1 means exactly one
    // request, whatever else changed.
    int requests() const { return int(push.size() + replace.size() + removeAll.size() + pop.size()); }
    QSignalSpy push, replace, removeAll, pop, depth, route;
};

void apply(Navigator &navigator, Op op, const QString &route, const QVariantMap &arguments = {})
{
    switch (op) {
    case Op::Push: navigator.push(route, arguments); break;
    case Op::Replace: navigator.replace(route, arguments); break;
    case Op::PushAndRemoveAll: navigator.pushAndRemoveAll(route, arguments); break;
    case Op::Pop: navigator.pop(); break;
    }
}

} // namespace

// Lets data rows carry an Op through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Op)

class NavigatorTest : public QObject {
    Q_OBJECT

private slots:
    void startsOnTheSplash()
    {
        Navigator navigator;
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentRoute(), routes::splash);
    }

    // One navigator walks the whole table, so each row starts from the stack the rows above left.
    void followsEachOperation()
    {
        struct Step {
            Op op;
            QString route;
            QStringList stackAfter;
        };
        // Replacing lecture with itself keeps the stack yet still sends a request. With depth and
        // route unchanged, that row expects no change signal.
        const QList<Step> steps{
            {Op::Replace, routes::login, {routes::login}},
            {Op::PushAndRemoveAll, routes::mainNavigation, {routes::mainNavigation}},
            {Op::Push, routes::courseDetail, {routes::mainNavigation, routes::courseDetail}},
            {Op::Push, routes::lecture, {routes::mainNavigation, routes::courseDetail, routes::lecture}},
            {Op::Replace, routes::lecture, {routes::mainNavigation, routes::courseDetail, routes::lecture}},
            {Op::Pop, {}, {routes::mainNavigation, routes::courseDetail}},
            {Op::Push, routes::orders, {routes::mainNavigation, routes::courseDetail, routes::orders}},
            {Op::PushAndRemoveAll, routes::login, {routes::login}},
        };
        Navigator navigator;
        for (const Step &step : steps) {
            const int depthBefore = navigator.depth();
            const QString routeBefore = navigator.currentRoute();
            // The same map goes with every operation and must come back unchanged as the request's
            // second argument.
            const QVariantMap arguments{{QStringLiteral("offlineOnly"), true}};
            // New spies on each step, so the counts below cover this step alone.
            Spies spies(&navigator);
            // The request arrives with the stack already moved.
            QStringList stackAtRequest;
            // The copy taken inside the signal is later compared with the expected stack.
            const auto record = [&] { stackAtRequest = navigator.routes(); };
            const QList<QMetaObject::Connection> seen{
                connect(&navigator, &Navigator::pushRequested, this, record),
                connect(&navigator, &Navigator::replaceRequested, this, record),
                connect(&navigator, &Navigator::pushAndRemoveAllRequested, this, record),
                connect(&navigator, &Navigator::popRequested, this, record)};

            apply(navigator, step.op, step.route, arguments);

            // Disconnected because the lambda refers to this iteration's locals, which a later
            // emission would otherwise write after they are gone.
            for (const auto &connection : seen)
                disconnect(connection);
            const QString where = QStringLiteral("after %1 %2").arg(int(step.op)).arg(step.route);
            QVERIFY2(spies.requests() == 1, qPrintable(where));
            // Picks the spy of the signal this operation must send; PushAndRemoveAll is the
            // remaining case.
            QSignalSpy &request = step.op == Op::Push      ? spies.push
                                  : step.op == Op::Replace ? spies.replace
                                  : step.op == Op::Pop     ? spies.pop
                                                           : spies.removeAll;
            QCOMPARE(request.size(), 1);
            // A pop request carries no route or arguments.
            if (step.op != Op::Pop) {
                QCOMPARE(request.first().at(0).toString(), step.route);
                QCOMPARE(request.first().at(1).toMap(), arguments);
            }
            QCOMPARE(stackAtRequest, step.stackAfter);
            QCOMPARE(navigator.routes(), step.stackAfter);
            QCOMPARE(navigator.depth(), step.stackAfter.size());
            QCOMPARE(navigator.currentRoute(), step.stackAfter.last());
            // Change signals only for what changed.
            QCOMPARE(spies.depth.size(), navigator.depth() != depthBefore ? 1 : 0);
            QCOMPARE(spies.route.size(), navigator.currentRoute() != routeBefore ? 1 : 0);
        }
    }

    void popAtTheBottomDoesNothing()
    {
        Navigator navigator;
        // Replace keeps the depth at 1, so pop has nothing beneath the single route.
        navigator.replace(routes::mainNavigation);
        Spies spies(&navigator);
        navigator.pop();
        QCOMPARE(spies.requests(), 0);
        QCOMPARE(spies.depth.size(), 0);
        QCOMPARE(spies.route.size(), 0);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentRoute(), routes::mainNavigation);
    }

    void unknownRouteIsRefused_data()
    {
        QTest::addColumn<Op>("op");
        QTest::newRow("push") << Op::Push;
        QTest::newRow("replace") << Op::Replace;
        QTest::newRow("pushAndRemoveAll") << Op::PushAndRemoveAll;
    }
    void unknownRouteIsRefused()
    {
        QFETCH(Op, op);
        Navigator navigator;
        // The stack becomes splash then lecture, so a refused pushAndRemoveAll shows up as lecture
        // still being there.
        navigator.push(routes::lecture);
        Spies spies(&navigator);
        // Collects log output from here on; the refused name must appear in it.
        test::LogCapture log;
        // A name the navigator does not know as a route.
        apply(navigator, op, QStringLiteral("lectures"));
        QCOMPARE(spies.requests(), 0);
        QCOMPARE(navigator.routes(), (QStringList{routes::splash, routes::lecture}));
        QVERIFY2(log.all().contains(QStringLiteral("lectures")), qPrintable(log.all()));
    }
};

QTEST_GUILESS_MAIN(NavigatorTest)
#include "test_navigator.moc"
