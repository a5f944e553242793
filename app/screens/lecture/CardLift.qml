import QtQuick

// The slight lift of a note or question card in the light palette: a faint shade just below it.
// Declared inside the card's background (beneath it, z -1); flat in the dark palette.
Rectangle {
    required property bool dark

    z: -1
    visible: !dark
    anchors.fill: parent
    anchors.topMargin: 1
    anchors.bottomMargin: -2
    color: Qt.rgba(0, 0, 0, 0.09)
}
