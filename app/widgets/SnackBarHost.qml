import QtQuick
import QtQuick.Controls

// One snack bar at a time at the bottom of the window: a text on a colour for a duration. A new one
// replaces the one still showing.
Item {
    id: host
    objectName: "snackBarHost"

    readonly property bool showing: bar.shown
    readonly property string text: label.text
    readonly property color color: bar.color

    function show(text: string, color: color, durationMs: int) {
        label.text = text
        bar.color = color
        timer.interval = durationMs > 0 ? durationMs : 4000
        bar.shown = true
        timer.restart()
    }

    function hide() {
        timer.stop()
        bar.shown = false
    }

    Timer {
        id: timer
        onTriggered: bar.shown = false
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        property bool shown: false

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(host.width - 32, Math.max(label.implicitWidth + 48, 344))
        height: label.implicitHeight + 28
        radius: 8
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        // A click on the bar dismisses it early.
        MouseArea {
            anchors.fill: parent
            onClicked: host.hide()
        }

        // Selectable, so that an address in it can be copied (Ctrl+C below), without taking the
        // keyboard: a click on the bar leaves the keys with the page or field that had them.
        TextEdit {
            id: label
            objectName: "snackBarText"
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            color: "white"
            selectionColor: Qt.rgba(0, 0, 0, 0.35)
            selectedTextColor: "white"
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            // A click on the text dismisses the bar as well; a drag selects instead.
            TapHandler {
                onTapped: if (label.selectedText === "") host.hide()
            }
        }

        // The text has no keyboard focus, so the copy key is the bar's own while text is selected
        // there. A focused text field keeps its own copy key (it claims the key before shortcuts).
        Shortcut {
            sequences: ["Ctrl+C", "Ctrl+Ins"]
            enabled: bar.shown && label.selectedText !== ""
            onActivated: label.copy()
        }
    }
}
