import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// "Exit Velcarion?": closes with true ("Exit App"), false ("Cancel") or no answer (a tap outside,
// Escape).
ModalDialog {
    id: dialog
    objectName: "exitDialog"

    required property ScreenPalette colors

    surfaceColor: colors.card
    borderColor: colors.outline
    textColor: colors.text
    secondaryTextColor: colors.secondaryText

    ColumnLayout {
        width: parent.width
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: dialog.colors.tint(dialog.colors.error, 0.12)
            MaterialIcon {
                anchors.centerIn: parent
                name: "exit_to_app"
                size: 32
                color: dialog.colors.error
            }
        }
        Label {
            objectName: "exitDialogTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Exit Velcarion?"
            color: dialog.textColor
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "exitDialogText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Are you sure you want to close the application?"
            color: dialog.secondaryTextColor
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Button {
                objectName: "exitCancelButton"
                text: "Cancel"
                flat: true
                Material.foreground: dialog.textColor
                background: Rectangle {
                    implicitWidth: 110
                    implicitHeight: 42
                    radius: 10
                    color: "transparent"
                    border.color: dialog.colors.outline
                }
                onClicked: dialog.closeWith(false)
            }
            Button {
                id: exitButton
                objectName: "exitConfirmButton"
                text: "Exit App"
                background: Rectangle {
                    implicitWidth: 110
                    implicitHeight: 42
                    radius: 10
                    color: exitButton.pressed ? Qt.darker(dialog.colors.error, 1.15) : dialog.colors.error
                }
                contentItem: Label {
                    text: exitButton.text
                    color: "white"
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: dialog.closeWith(true)
            }
        }
    }
}
