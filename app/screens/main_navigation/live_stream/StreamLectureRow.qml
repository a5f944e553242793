pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// One lecture of an expanded card in the Live Stream tab: a play icon, the title, the duration (none
// for 0 s and exactly 600 s) and "Stream".
Item {
    id: row

    required property int index
    required property string title
    required property int durationSeconds
    required property ScreenPalette colors
    required property color accent
    required property OnlineStreamScreenState screenState

    readonly property string durationText: screenState.durationText(durationSeconds)

    objectName: "lectureRow" + index
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: Math.max(60, content.implicitHeight + 20)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        color: row.colors.card
        border.color: row.colors.outline
        border.width: 1
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            color: row.colors.card
        }
        Rectangle {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 56
            anchors.rightMargin: 16
            height: 1
            color: row.colors.outline
            opacity: 0.6
        }
    }

    RowLayout {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 32
        anchors.rightMargin: 28
        spacing: 12

        MaterialIcon {
            name: "play_circle"
            size: 28
            color: row.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "lectureTitle"
                Layout.fillWidth: true
                text: row.title
                color: row.colors.text
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Label {
                objectName: "lectureDuration"
                visible: row.durationText !== ""
                text: row.durationText
                color: row.colors.secondaryText
                font.pixelSize: 12
            }
        }
        Button {
            objectName: "streamButton"
            highlighted: true
            Material.accent: row.accent
            contentItem: IconLabel { iconName: "play_arrow"; text: "Stream"; color: "white"; fontSize: 13 }
            text: "Stream"
            onClicked: row.screenState.stream(row.index)
        }
    }
}
