import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// A playback failure over the whole video area: its text and, where running the playback sequence
// again can help, "Retry".
Rectangle {
    id: overlay

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette

    objectName: "errorOverlay"
    color: palette.scrim

    // The overlay takes the clicks meant for the video beneath it.
    MouseArea {
        anchors.fill: parent
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: parent.width
            anchors.centerIn: parent
            spacing: 12

            MaterialIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "error_outline"
                size: 40
                color: overlay.palette.error
            }
            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "#E0E0E0"
                text: overlay.screenState.errorMessage
            }
            Button {
                objectName: "retryButton"
                focusPolicy: Qt.TabFocus
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.screenState.canRetry
                text: "Retry"
                font.capitalization: Font.MixedCase
                highlighted: true
                Material.accent: overlay.palette.accent
                Material.foreground: "white"
                onClicked: overlay.screenState.retry()
            }
        }
    }
}
