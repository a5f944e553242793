import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// "Enrollment Required": "Close" only closes; "Refresh Status" and "Enroll Now" close the dialog and
// then ask the screen for the access refresh or the course detail.
ModalDialog {
    id: dialog
    objectName: "enrolmentDialog"

    property color accent: "#00C853"
    property string body

    signal refreshRequested()
    signal enrollRequested()

    onClosed: {
        if (result === "refresh")
            dialog.refreshRequested()
        else if (result === "enroll")
            dialog.enrollRequested()
    }

    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            spacing: 10
            MaterialIcon { name: "lock"; size: 22; color: dialog.accent }
            Label {
                objectName: "enrolmentDialogTitle"
                Layout.fillWidth: true
                text: "Enrollment Required"
                color: dialog.textColor
                font.pixelSize: 18
                font.bold: true
            }
        }
        Label {
            objectName: "enrolmentDialogBody"
            Layout.fillWidth: true
            text: dialog.body
            color: dialog.secondaryTextColor
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "enrolmentDialogCloseButton"
                text: "Close"
                flat: true
                Material.foreground: dialog.secondaryTextColor
                onClicked: dialog.closeWith("close")
            }
            Button {
                objectName: "enrolmentDialogRefreshButton"
                text: "Refresh Status"
                flat: true
                Material.foreground: dialog.accent
                background: Rectangle {
                    implicitHeight: 40
                    radius: 6
                    color: "transparent"
                    border.color: dialog.accent
                }
                onClicked: dialog.closeWith("refresh")
            }
            Button {
                objectName: "enrolmentDialogEnrollButton"
                text: "Enroll Now"
                highlighted: true
                Material.accent: dialog.accent
                onClicked: dialog.closeWith("enroll")
            }
        }
    }
}
