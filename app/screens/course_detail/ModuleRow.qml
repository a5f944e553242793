import QtQuick
import Velcarion
import QtQuick.Controls
import QtQuick.Layouts

// One row of the curriculum overview: a check mark, the module title and its lesson count.
Item {
    id: row

    required property string title
    required property string lessons
    required property ScreenPalette colors

    implicitHeight: Math.max(titleLabel.implicitHeight, 24) + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + lessons

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Label {
            text: "check_circle"
            font.family: VelcarionApp.themeProvider.iconFamily
            font.pixelSize: 20
            color: row.colors.accent
            Accessible.ignored: true
        }
        Label {
            id: titleLabel
            objectName: "moduleTitle"
            Layout.fillWidth: true
            text: row.title
            color: row.colors.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "moduleLessons"
            text: row.lessons
            color: row.colors.secondaryText
            font.pixelSize: 13
        }
    }
}
