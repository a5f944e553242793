pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The update offer: an update icon in a soft green circle, the title, the body and the actions
// "Later" and "Download & Update". closed(download) tells how it ended; a tap outside is "Later".
ModalDialog {
    id: dialog
    objectName: "updateDialog"

    property string title
    property string body
    signal finished(bool download)

    readonly property color accentGreen: "#00C853"

    onClosed: finished(result === true)

    contentItem: ColumnLayout {
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(0, 0.784, 0.325, 0.15)

            Text {
                objectName: "updateDialogIcon"
                Accessible.ignored: true
                anchors.centerIn: parent
                text: "system_update"
                font.family: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.iconFamily : ""
                font.pixelSize: 32
                color: dialog.accentGreen
            }
        }

        Label {
            objectName: "updateDialogTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            color: dialog.textColor
            font.pixelSize: 18
            font.bold: true
        }

        Label {
            objectName: "updateDialogBody"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.body
            color: dialog.secondaryTextColor
            font.pixelSize: 14
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Button {
                objectName: "updateLaterButton"
                Layout.fillWidth: true
                flat: true
                text: "Later"
                Material.foreground: dialog.secondaryTextColor
                onClicked: dialog.closeWith(false)
            }

            // No id inside the deferred contentItem: its label reads the button through its parent.
            Button {
                objectName: "updateDownloadButton"
                Layout.fillWidth: true
                text: "Download & Update"
                highlighted: true
                Material.background: dialog.accentGreen
                contentItem: Text {
                    text: (parent as Button)?.text ?? ""
                    color: "white"
                    font.bold: true
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: dialog.closeWith(true)
            }
        }
    }
}
