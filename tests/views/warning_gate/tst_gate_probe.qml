import QtQuick
import QtTest

// Cases for the QML warning gate's test in the Qt Quick Test runner (run only by that test).
TestCase {
    id: probe
    name: "GateProbe"

    function test_bindingLoopFails() {
        const object = Qt.createQmlObject("import QtQuick; Item { property int a: b + 1; property int b: a + 1 }",
                                          probe, "qrc:/Velcarion/GateProbe.qml")
        verify(object)
        object.destroy()
    }

    function test_consoleWarnPasses() {
        const object = Qt.createQmlObject("import QtQuick; Item { Component.onCompleted: console.warn('[Probe] a line of the log') }",
                                          probe, "qrc:/Velcarion/GateProbe.qml")
        verify(object)
        object.destroy()
    }
}
