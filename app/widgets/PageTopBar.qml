import QtQuick
import Velcarion
import QtQuick.Controls
import QtQuick.Layouts

// The top bar of a pushed page: the back arrow, the title and room for actions at the right.
ToolBar {
    id: bar

    required property string title
    required property ScreenPalette colors
    default property alias actions: actionRow.data

    signal back()

    background: Rectangle {
        color: bar.colors.card
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: bar.colors.outline
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 4

        ToolButton {
            objectName: "backButton"
            text: "arrow_back"
            font.family: VelcarionApp.themeProvider.iconFamily
            font.pixelSize: 24
            Accessible.name: "Back"
            ToolTip.visible: hovered
            ToolTip.text: "Back"
            ToolTip.delay: 600
            onClicked: bar.back()
        }
        Label {
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: bar.title
            color: bar.colors.text
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        RowLayout {
            id: actionRow
            spacing: 4
        }
    }
}
