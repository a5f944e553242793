import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The head of one module card in a flat card list: the number in the filtered list, the title, the
// lecture count and room for a chip; a click (or Space/Enter) expands or collapses the card. The
// card's lecture rows follow it in the list while it is expanded.
Item {
    id: head

    required property int index
    required property int cardNumber
    required property string cardTitle
    required property int lectureCount
    required property bool expanded
    required property ScreenPalette colors
    property color accent: colors.accent
    property string countSuffix: " Videos"
    default property alias extra: extraRow.data

    signal toggleRequested(int row)

    objectName: "moduleCard" + index
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: content.implicitHeight + (expanded ? 30 : 34)

    // Space between cards, then the card's top (and its bottom when collapsed). Open, the frame runs
    // on past the head's bottom, cut off there: a reused row delegate may be painted before its head,
    // and the frame's rounded end must not show over it.
    Item {
        anchors.fill: parent
        clip: head.expanded
        Rectangle {
            objectName: "cardFrame"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 6
            anchors.bottomMargin: head.expanded ? -12 : 0
            radius: 12
            color: head.colors.card
            border.color: toggle.visualFocus ? head.accent : head.colors.outline
            border.width: 1
        }
    }

    // The whole head is the expand button.
    ItemDelegate {
        id: toggle
        objectName: "cardToggle"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 6
        text: head.cardTitle
        background: Item {}
        contentItem: Item {}
        onClicked: head.toggleRequested(head.index)
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: head.expanded ? 1 : 3
        anchors.leftMargin: 32
        anchors.rightMargin: 28
        spacing: 12
        Rectangle {
            implicitWidth: 30
            implicitHeight: 30
            radius: 15
            color: head.colors.tint(head.accent, 0.15)
            Label {
                objectName: "cardNumber"
                anchors.centerIn: parent
                text: head.cardNumber
                color: head.accent
                font.bold: true
                font.pixelSize: 13
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: head.cardTitle
                color: head.colors.text
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                id: extraRow
                spacing: 10
                Label {
                    objectName: "cardCount"
                    text: head.lectureCount + head.countSuffix
                    color: head.colors.secondaryText
                    font.pixelSize: 12
                }
            }
        }
        MaterialIcon {
            name: head.expanded ? "expand_less" : "expand_more"
            color: head.colors.secondaryText
        }
    }
}
