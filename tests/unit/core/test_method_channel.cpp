/*
 * Checks a MethodChannel call made from a coroutine. The answer arrives in a later event-loop
 * turn, the handler works on its own copy of the arguments, every kind of failure reaches the
 * caller as an exception text, and a second answer to the same call is ignored. The call helper
 * runs one invoke and records either the value or the failure text in an Outcome, then marks it
 * done. Each test waits on that flag with QTRY_VERIFY.
 */
#include "engine/method_channel.h"

#include <QtTest>

using namespace velcarion;

namespace {

// Filled in by call: exactly one of value or failure is set, and done turns true last, so a test
// may read the other fields once done holds.
struct Outcome {
    QVariant value;
    QString failure;
    bool done = false;
};

// out is written after the coroutine resumes, so the Outcome must outlive the task; each test
// keeps both on its stack until the test ends.
Task<void> call(MethodChannel channel, QString method, QVariant args, Outcome *out)
{
    // Every failure mode in failuresReachTheCaller arrives here as a std::exception, whose what()
    // text the test matches.
    try {
        out->value = co_await channel.invoke(method, args);
    } catch (const std::exception &e) {
        out->failure = QString::fromUtf8(e.what());
    }
    // Set on both the success and the failure path, so a test waiting on done never hangs on a
    // failed call.
    out->done = true;
}

} // namespace

class MethodChannelTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and removes the handler from the process-wide messenger, so
    // the "no handler" row finds no handler left over from an earlier case.
    void cleanup() { BinaryMessenger::instance().setHandler("test/echo", nullptr); }

    void answersArriveAndArgumentsAreCopies()
    {
        QVariantMap sent{{"k", 1}};
        MethodChannel channel("test/echo");
        channel.setMethodCallHandler([](const QString &method, const QVariant &args, const MethodResult &result) {
            QVariantMap map = args.toMap();
            map["k"] = 2; // the handler's copy, not the caller's map
            map["method"] = method;
            result.success(map);
        });
        Outcome out;
        auto task = call(channel, "echo", sent, &out);
        // The handler answers synchronously, yet the caller must not have resumed before call
        // returned.
        QVERIFY(!out.done); // never answered inside the call
        QTRY_VERIFY(out.done);
        QCOMPARE(out.value.toMap().value("k").toInt(), 2);
        QCOMPARE(out.value.toMap().value("method").toString(), QStringLiteral("echo"));
        QCOMPARE(sent.value("k").toInt(), 1);
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        // Mode 0 registers no handler at all; modes 1 to 3 are the three ways a handler can fail.
        QTest::newRow("no handler") << 0 << "No implementation found for method m on channel test/echo";
        QTest::newRow("not implemented") << 1 << "MissingPluginException";
        QTest::newRow("error answer") << 2 << "PlatformException(code, text)";
        QTest::newRow("handler throws") << 3 << "PlatformException(error, thrown)";
    }

    void failuresReachTheCaller()
    {
        QFETCH(int, mode);
        QFETCH(QString, expected);
        MethodChannel channel("test/echo");
        if (mode > 0) {
            channel.setMethodCallHandler([mode](const QString &, const QVariant &, const MethodResult &result) {
                if (mode == 1)
                    result.notImplemented();
                else if (mode == 2)
                    result.error("code", "text");
                else
                    throw std::runtime_error("thrown");
            });
        }
        Outcome out;
        auto task = call(channel, "m", {}, &out);
        QTRY_VERIFY(out.done);
        // On a mismatch, QVERIFY2 prints the failure text the caller actually got.
        QVERIFY2(out.failure.contains(expected), qPrintable(out.failure));
    }

    void answerLaterAndOnlyOnce()
    {
        MethodChannel channel("test/echo");
        channel.setMethodCallHandler([](const QString &, const QVariant &, const MethodResult &result) {
            // The handler returns before answering; result is copied into the timer callback, so
            // the answer comes 10 ms later and the first success, 1, wins.
            QTimer::singleShot(10, [result] {
                result.success(1);
                result.success(2); // ignored
            });
        });
        Outcome out;
        auto task = call(channel, "m", {}, &out);
        QTRY_VERIFY(out.done);
        QCOMPARE(out.value.toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(MethodChannelTest)
#include "test_method_channel.moc"
