import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// Shown instead of the video to a student without access: the same dark look in both themes, a
// refresh of the access status and "Go Back".
Rectangle {
    id: panel

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette

    objectName: "lockedPanel"
    gradient: Gradient {
        GradientStop { position: 0; color: "#1E293B" }
        GradientStop { position: 1; color: "#0F172A" }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 24)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 32, 520)
            anchors.centerIn: parent
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 56
                height: 56
                radius: 28
                color: Qt.rgba(1, 0.843, 0.251, 0.15)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "lock"
                    size: 28
                    color: "#FFD740"
                }
            }
            Label {
                objectName: "lockedTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Enrolled Student Access Only"
                color: "white"
                font.bold: true
                font.pixelSize: 18
            }
            Label {
                objectName: "lockedBody"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "This video lecture is available for registered Velcarion students. If you have already enrolled on the web portal, tap below to refresh your access status."
                color: "#CBD5E1"
                font.pixelSize: 13
            }
            Button {
                objectName: "refreshAccessButton"
                focusPolicy: Qt.TabFocus
                Layout.alignment: Qt.AlignHCenter
                highlighted: true
                Material.accent: panel.palette.accent
                Material.foreground: "white"
                text: "Refresh Access Status"
                icon.source: ""
                contentItem: RowLayout {
                    spacing: 6
                    MaterialIcon {
                        name: "refresh"
                        size: 18
                        color: "white"
                    }
                    Label {
                        text: "Refresh Access Status"
                        color: "white"
                        font.bold: true
                    }
                }
                onClicked: panel.screenState.refreshAccess()
            }
            Button {
                objectName: "goBackButton"
                focusPolicy: Qt.TabFocus
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: "Go Back"
                font.capitalization: Font.MixedCase
                Material.foreground: "#CBD5E1"
                onClicked: panel.screenState.goBack()
            }
        }
    }
}
