import QtQuick
import QtQuick.Controls

// A button's content: a Material icon glyph before its text, centred.
Item {
    id: iconLabel

    property string iconName
    property string text
    property color color
    property int iconSize: 18
    property int fontSize: 14

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 20)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        MaterialIcon {
            visible: iconLabel.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: iconLabel.iconName
            size: iconLabel.iconSize
            color: iconLabel.color
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: iconLabel.text
            color: iconLabel.color
            font.pixelSize: iconLabel.fontSize
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
