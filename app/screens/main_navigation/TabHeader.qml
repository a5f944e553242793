import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velcarion

// A tab's top bar: an optional icon on a faint tint, the title, and room for trailing items.
Rectangle {
    id: header

    required property ScreenPalette colors
    property string title
    property string iconName
    property color iconColor: colors.accent
    default property alias trailing: trailingRow.data

    implicitHeight: 64
    color: colors.card

    // A thin shadow in the light mode, a divider line in the dark one.
    Rectangle {
        anchors.top: parent.bottom
        width: parent.width
        height: header.colors.dark ? 1 : 3
        gradient: Gradient {
            GradientStop { position: 0; color: header.colors.dark ? header.colors.outline : Qt.rgba(0, 0, 0, 0.08) }
            GradientStop { position: 1; color: header.colors.dark ? header.colors.outline : Qt.rgba(0, 0, 0, 0) }
        }
        z: 1
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            visible: header.iconName !== ""
            implicitWidth: 38
            implicitHeight: 38
            radius: 10
            color: header.colors.tint(header.iconColor, 0.12)
            MaterialIcon {
                anchors.centerIn: parent
                name: header.iconName
                size: 22
                color: header.iconColor
            }
        }
        Label {
            objectName: "tabTitle"
            Layout.fillWidth: true
            text: header.title
            color: header.colors.text
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        Row {
            id: trailingRow
            spacing: 4
        }
    }
}
