import QtQuick

// The keyboard and mouse ways back from a pushed page: Escape, Alt+Left and the mouse's back
// button. Place it in the page.
Item {
    id: actions

    signal back()

    anchors.fill: parent

    // Only while the page shows: a page the StackView keeps beneath another is hidden, and its keys
    // would otherwise answer for the page on top (two pages with them: neither would).
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: actions.visible
        onActivated: actions.back()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: actions.back()
    }
}
