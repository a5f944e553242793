#pragma once
// Fails a window test on any warning the QML engine prints: a binding loop, a TypeError, a
// ReferenceError, "Cannot read property", "Unable to assign", ... The engine writes each one with a
// QML location first ("qrc:/Velcarion/LoginScreen.qml:12:5: ..."; for an app page that a test
// declares, the test's file or "<Unknown File>"). The app's console.warn lines are its own log and
// start with no location.
//
// A warning met in a test function arms QTest::failOnWarning for it and goes on to QtTest's handler,
// so QTest::ignoreMessage still takes a warning a case expects; one met outside any test function
// (a test object's destructor) makes the run's exit code a failure.
//
// C++ window tests run through execWindowTest (or VELCARION_WINDOW_TEST_MAIN); the Qt Quick Test
// runner watches each file's engine with watchEngine.

#include <QMetaObject>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>
#include <QtTest>

class QQmlEngine;

namespace velcarion::test {

class QmlWarningGate {
public:
    // A warning (or worse) written by the QML engine.
    static bool isQmlWarning(QtMsgType type, const QString &message);
    static const QRegularExpression &qmlWarningPattern();

    // Before QTest::qExec: remembers the handler in place now (the one QtTest's replaces and restores).
    static void prepare();
    // Puts the gate above QtTest's handler once QtTest has installed it; does nothing until then and
    // after that. Called while QtTest sets up the run (see GatedTest).
    static void stayAboveTestLog();
    // After QTest::qExec returned: the gate stays, above the remembered handler, for the teardown.
    static void afterRun();
    // The exit code: failed, or a failure when QML warned outside any test function.
    static int finish(int failed);

    // Arms QTest::failOnWarning for the QML warnings of this engine as the engine reports
    // them, which is before it writes them to the log (for runners that own their message handler).
    static void watchEngine(QQmlEngine *engine);

    // For a message handler that stands in for the gate's while it is installed (LogCapture): arms
    // the failure for an app QML warning met in a test function, or counts it for finish().
    static void inspect(QtMsgType type, const QString &message);
};

// The test object as QtTest runs it. QtTest installs its message handler when the run starts and
// then asks the test object for its meta-object before the first test function: the gate takes its
// place above QtTest's handler there.
template <typename TestClass>
class GatedTest : public TestClass {
public:
    const QMetaObject *metaObject() const override
    {
        QmlWarningGate::stayAboveTestLog();
        return TestClass::metaObject();
    }
};

// Runs TestClass as QTest::qExec does, failing it on QML warnings.
template <typename TestClass>
int execWindowTest(int argc, char **argv)
{
    QmlWarningGate::prepare();
    int failed = 0;
    {
        GatedTest<TestClass> test;
        failed = QTest::qExec(&test, argc, argv);
        QmlWarningGate::afterRun();
    }
    return QmlWarningGate::finish(failed);
}

} // namespace velcarion::test

// QTEST_MAIN for a window test (a QGuiApplication, as QTEST_MAIN makes for Qt GUI tests), gated.
#define VELCARION_WINDOW_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QGuiApplication app(argc, argv);                                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return velcarion::test::execWindowTest<TestClass>(argc, argv);                                                 \
    }
