pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velcarion

// The speed chip of the video controls and its menu of six speeds; the current one is bold, green
// and checked.
AbstractButton {
    id: chip

    required property MediaPlayer player
    property string namePrefix: ""
    // Object names in camel case: "volumeButton", or "fullscreenVolumeButton" with the prefix.
    function nameOf(base: string): string {
        return namePrefix === "" ? base : namePrefix + base.charAt(0).toUpperCase() + base.slice(1)
    }
    readonly property alias speedState: speedState
    readonly property bool popupOpen: menu.opened

    objectName: nameOf("speedButton")
    focusPolicy: Qt.TabFocus
    implicitHeight: 32
    implicitWidth: Math.max(48, implicitContentWidth + 20)
    hoverEnabled: true
    text: speedState.label

    ToolTip.visible: hovered && !menu.opened
    ToolTip.text: "Playback Speed"
    ToolTip.delay: 500
    Accessible.name: "Playback Speed " + speedState.label

    SpeedControlState {
        id: speedState
        player: chip.player
    }

    onClicked: menu.opened ? menu.close() : menu.open()

    background: Rectangle {
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.45)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.3)
    }

    contentItem: Label {
        objectName: chip.nameOf("speedLabel")
        text: chip.text
        color: "white"
        font.pixelSize: 12
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Popup {
        id: menu
        objectName: chip.nameOf("speedMenu")
        // Takes the keyboard while open: Escape closes it, not the page.
        focus: true
        y: -height - 8
        x: Math.min(0, chip.width - width)
        width: 140
        padding: 4
        // A press on the chip is left to the chip, whose click closes the popup (closing it on the
        // press would let the click open it again).
        closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape

        background: Rectangle {
            radius: 12
            color: "#E6161B22"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
        }

        contentItem: Column {
            Repeater {
                model: speedState.speeds
                delegate: speedEntryDelegate
            }
        }
    }

    // Outside the popup's deferred contentItem, which must hold no ids.
    Component {
        id: speedEntryDelegate
        ItemDelegate {
            id: entry
            required property real modelData
            readonly property bool current: speedState.rate > 0 && speedState.isCurrent(modelData)

            objectName: chip.nameOf("speedEntry") + String(modelData).replace(".", "_")
            width: menu.availableWidth
            height: 36
            text: speedState.speedLabel(modelData)
            focusPolicy: Qt.TabFocus
            onClicked: {
                menu.close()
                speedState.choose(modelData)
            }
            contentItem: Item {
                Label {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    color: entry.current ? "#00C853" : "white"
                    font.bold: entry.current
                }
                MaterialIcon {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.current
                    name: "check"
                    size: 18
                    color: "#00C853"
                }
            }
        }
    }
}
