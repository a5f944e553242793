#include "support/qml_warning_gate.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace velcarion::test {

namespace {

// The handler below the gate; the one in place before the run (QtTest's goes back to it at the end).
std::atomic<QtMessageHandler> s_next{nullptr};
QtMessageHandler s_beforeRun = nullptr;
bool s_aboveTestLog = false;
std::atomic<int> s_outsideTests{0};

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void gateHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QmlWarningGate::inspect(type, message);
    if (QtMessageHandler next = s_next.load())
        next(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

const QRegularExpression &QmlWarningGate::qmlWarningPattern()
{
    // "<file>:<line>[:<column>]: <text>": the file is where the object was declared, which for a page a
    // test instantiates is the test's QML ("<Unknown File>" for QML loaded from data).
    static const QRegularExpression pattern(
        QStringLiteral("^(?:<Unknown File>|[a-z]+:[^\\s]*\\.(?:qml|js|mjs))(?::\\d+){1,2}: "));
    return pattern;
}

bool QmlWarningGate::isQmlWarning(QtMsgType type, const QString &message)
{
    const bool warningOrWorse = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    return warningOrWorse && qmlWarningPattern().match(message).hasMatch();
}

void QmlWarningGate::inspect(QtMsgType type, const QString &message)
{
    if (!isQmlWarning(type, message))
        return;
    // QtTest's failure list belongs to the main thread's test function; QML runs there.
    if (onMainThread() && QTest::currentTestFunction()) {
        QTest::failOnWarning(qmlWarningPattern());
    } else {
        ++s_outsideTests;
        std::fprintf(stderr, "FAIL: a QML warning outside a test function: %s\n", qPrintable(message));
    }
}

void QmlWarningGate::prepare()
{
    // Reads the handler in place by putting the default one in for a moment.
    s_beforeRun = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(s_beforeRun);
    s_next = s_beforeRun;
    s_aboveTestLog = false;
}

void QmlWarningGate::stayAboveTestLog()
{
    if (s_aboveTestLog || !onMainThread())
        return;
    const QtMessageHandler current = qInstallMessageHandler(gateHandler);
    if (current == s_beforeRun || current == gateHandler) {
        // QtTest has not started its log yet: it would restore the gate at the end and then hand
        // messages to a handler that no longer logs.
        qInstallMessageHandler(current);
        return;
    }
    s_next = current;
    s_aboveTestLog = true;
}

void QmlWarningGate::afterRun()
{
    // QtTest put back the handler it found, which was not the gate.
    s_next = s_beforeRun;
    qInstallMessageHandler(gateHandler);
}

int QmlWarningGate::finish(int failed)
{
    qInstallMessageHandler(s_beforeRun);
    s_next = s_beforeRun;
    if (s_outsideTests.load() == 0)
        return failed;
    std::fprintf(stderr, "FAIL: %d QML warning(s) outside the test functions\n", s_outsideTests.load());
    return failed ? failed : 1;
}

void QmlWarningGate::watchEngine(QQmlEngine *engine)
{
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            inspect(error.messageType(), error.toString());
    });
}

} // namespace velcarion::test
