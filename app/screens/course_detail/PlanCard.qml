import QtQuick
import Velcarion
import QtQuick.Controls

// One validity plan: radio mark, label with its tag, the streaming line on the short plans, and the
// price over the former price. Clicking (or Space on the focused card) selects it.
AbstractButton {
    id: card

    required property int years
    required property string priceText
    required property string original
    required property string label
    required property string tag
    required property bool streamingAccess
    required property bool selected
    required property ScreenPalette colors

    focusPolicy: Qt.StrongFocus
    padding: 16
    implicitWidth: content.implicitWidth + leftPadding + rightPadding
    implicitHeight: content.implicitHeight + topPadding + bottomPadding

    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: label + ", " + priceText

    background: Rectangle {
        radius: 12
        color: card.colors.card
        border.color: card.selected ? card.colors.accent : card.colors.outline
        border.width: card.selected ? 2 : 1

        // Keyboard focus shows as a faint wash.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: card.colors.text
            opacity: card.visualFocus ? 0.06 : (card.hovered ? 0.03 : 0)
        }
    }

    Item {
        id: content
        x: card.leftPadding
        y: card.topPadding
        width: card.availableWidth
        height: card.availableHeight
        implicitWidth: radio.implicitWidth + texts.implicitWidth + prices.implicitWidth + 24
        implicitHeight: Math.max(texts.implicitHeight, prices.implicitHeight, radio.implicitHeight)

        Label {
            id: radio
            objectName: "radioMark"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: card.selected ? "radio_button_checked" : "radio_button_unchecked"
            font.family: VelcarionApp.themeProvider.iconFamily
            font.pixelSize: 22
            color: card.selected ? card.colors.accent : card.colors.secondaryText
            Accessible.ignored: true
        }

        Column {
            id: texts
            anchors.left: radio.right
            anchors.leftMargin: 12
            anchors.right: prices.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Row {
                spacing: 8
                Label {
                    objectName: "planLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.label
                    color: card.colors.text
                    font.pixelSize: 16
                    font.bold: true
                }
                Rectangle {
                    objectName: "planTag"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.tag !== ""
                    implicitWidth: tagLabel.implicitWidth + 12
                    implicitHeight: tagLabel.implicitHeight + 4
                    radius: 4
                    color: Qt.alpha(card.colors.accent, 0.15)
                    Label {
                        id: tagLabel
                        objectName: "planTagText"
                        anchors.centerIn: parent
                        text: card.tag
                        color: card.colors.accent
                        font.pixelSize: 10
                        font.bold: true
                    }
                }
            }
            Label {
                objectName: "streamingLine"
                visible: card.streamingAccess
                text: "Online Streaming Player Access"
                color: card.colors.secondaryText
                font.pixelSize: 12
            }
        }

        Column {
            id: prices
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "planPrice"
                anchors.right: parent.right
                text: card.priceText
                color: card.colors.accent
                font.pixelSize: 18
                font.bold: true
            }
            Label {
                objectName: "planOriginal"
                anchors.right: parent.right
                text: card.original
                color: card.colors.secondaryText
                font.pixelSize: 12
                font.strikeout: true
            }
        }
    }
}
