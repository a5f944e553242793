import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The curriculum could not be loaded and no modules are held: the reason and "Retry".
ColumnLayout {
    id: panel
    objectName: "errorPanel"

    required property ScreenPalette colors
    property color accent: colors.accent
    property string text

    signal retryClicked()

    spacing: 16

    MaterialIcon {
        Layout.alignment: Qt.AlignHCenter
        name: "cloud_off"
        size: 64
        color: panel.colors.secondaryText
    }
    Label {
        objectName: "errorText"
        Layout.fillWidth: true
        Layout.maximumWidth: 480
        Layout.alignment: Qt.AlignHCenter
        horizontalAlignment: Text.AlignHCenter
        text: panel.text
        color: panel.colors.text
        wrapMode: Text.WordWrap
    }
    Button {
        objectName: "retryButton"
        Layout.alignment: Qt.AlignHCenter
        text: "Retry"
        highlighted: true
        Material.accent: panel.accent
        contentItem: IconLabel { iconName: "refresh"; text: "Retry"; color: "white" }
        onClicked: panel.retryClicked()
    }
}
