// Cases for the QML warning gate's test, each run in a process of its own: a window test whose QML
// warns in the ways the gate must catch, and in ways it must let through.

#include "support/log_capture.h"
#include "support/qml_warning_gate.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// Makes an object of qml as if it were one of the app's files; gives whether it was made.
bool make(const QByteArray &qml)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n" + qml, QUrl(QStringLiteral("qrc:/Velcarion/GateProbe.qml")));
    std::unique_ptr<QObject> object(component.create());
    return object != nullptr;
}

const QByteArray bindingLoop = "Item { property int a: b + 1; property int b: a + 1 }";

} // namespace

class GateProbe : public QObject {
    Q_OBJECT

public:
    // A warning in the teardown, after the last test function, when the case asks for one.
    ~GateProbe() override
    {
        if (qEnvironmentVariableIsSet("VELCARION_GATE_PROBE_LATE"))
            make(bindingLoop);
    }

private slots:
    void bindingLoopFails() { QVERIFY(make(bindingLoop)); }
    void typeErrorFails() { QVERIFY(make("Item { Component.onCompleted: { const none = null; width = none.x } }")); }
    void referenceErrorFails() { QVERIFY(make("Item { width: missingName }")); }
    void unableToAssignFails() { QVERIFY(make("Item { property var holder: ({}); property string label: holder.missing }")); }
    void underLogCaptureFails()
    {
        velcarion::test::LogCapture log;
        QVERIFY(make(bindingLoop));
    }

    void expectedWarningPasses()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Binding loop detected for property \"a\""));
        QVERIFY(make(bindingLoop));
    }
    void consoleWarnPasses() { QVERIFY(make("Item { Component.onCompleted: console.warn('[Probe] a line of the log') }")); }
};

VELCARION_WINDOW_TEST_MAIN(GateProbe)
#include "qml_warning_gate_probe.moc"
