// The QML warning gate of the window tests: a QML warning fails the test function it is met in, also
// under a LogCapture, and one in the teardown fails the run; a warning the case expects
// (QTest::ignoreMessage) and the app's own console lines do not. The cases run in processes of their
// own: the probe (a C++ window test) and the Qt Quick Test runner with a probe file.

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class QmlWarningGateTest : public QObject {
    Q_OBJECT

private slots:
    void warningsFailTheirCase_data()
    {
        QTest::addColumn<QStringList>("command"); // the program and its arguments
        QTest::addColumn<bool>("late");           // the probe also warns in its teardown
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("shown"); // in the output

        const QString probe = QStringLiteral(GATE_PROBE);
        const auto run = [&](const char *function) { return QStringList{probe, QString::fromLatin1(function)}; };
        QTest::newRow("binding loop") << run("bindingLoopFails") << false << true << "Binding loop detected for property \"a\"";
        QTest::newRow("TypeError") << run("typeErrorFails") << false << true << "TypeError: Cannot read property 'x' of null";
        QTest::newRow("ReferenceError") << run("referenceErrorFails") << false << true << "ReferenceError: missingName is not defined";
        QTest::newRow("Unable to assign") << run("unableToAssignFails") << false << true << "Unable to assign [undefined]";
        QTest::newRow("under a LogCapture") << run("underLogCaptureFails") << false << true << "Binding loop detected";
        QTest::newRow("in the teardown") << run("consoleWarnPasses") << true << true << "QML warning(s) outside the test functions";
        QTest::newRow("expected by the case") << run("expectedWarningPasses") << false << false << "PASS   : GateProbe::expectedWarningPasses()";
        QTest::newRow("console.warn") << run("consoleWarnPasses") << false << false << "[Probe] a line of the log";

        const QString quickProbe = QStringLiteral(GATE_PROBE_SOURCE_DIR "/tst_gate_probe.qml");
        const auto quick = [&](const char *function) {
            return QStringList{QStringLiteral(QUICK_RUNNER), QStringLiteral("-input"), quickProbe, QString::fromLatin1(function)};
        };
        QTest::newRow("Qt Quick Test: binding loop") << quick("GateProbe::test_bindingLoopFails") << false << true
                                                     << "Binding loop detected for property \"a\"";
        QTest::newRow("Qt Quick Test: console.warn") << quick("GateProbe::test_consoleWarnPasses") << false << false
                                                     << "[Probe] a line of the log";
    }

    void warningsFailTheirCase()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, late);
        QFETCH(bool, fails);
        QFETCH(QString, shown);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (late)
            environment.insert(QStringLiteral("VELCARION_GATE_PROBE_LATE"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        QVERIFY2(process.waitForFinished(120000), qPrintable(command.join(' ')));
        const QString output = QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2((process.exitCode() != 0) == fails, qPrintable(output));
        QVERIFY2(output.contains(shown), qPrintable(output));
        if (fails && !late)
            QVERIFY2(output.contains("Received a warning that resulted in a failure"), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(QmlWarningGateTest)
#include "test_qml_warning_gate.moc"
