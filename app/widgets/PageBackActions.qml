import QtQuick

// The keyboard and mouse ways back from a pushed page: Escape, Alt+Left and the mouse's back
// button. Place it in the page.
Item {
    id: actions

    signal back()

    anchors.fill: parent

    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        onActivated: actions.back()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: actions.back()
    }
}
