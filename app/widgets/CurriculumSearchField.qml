import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velcarion

// The search field of the course lists: every edit goes whole to the curriculum's shared search text.
TextField {
    id: field
    objectName: "searchField"

    required property ScreenPalette colors
    property color accent: colors.accent

    placeholderText: "Search modules or video lessons..."
    leftPadding: 44
    color: colors.text
    placeholderTextColor: colors.secondaryText
    Material.accent: accent
    selectByMouse: true

    MaterialIcon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 22
        color: field.colors.secondaryText
    }
}
