pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The volume chip of the video controls and its popup: mute, a 0-200 % slider, four presets, the
// loudness and stereo toggles. Above 100 % the chip and popup take the boosted (orange) look.
AbstractButton {
    id: chip

    required property MediaPlayer player
    property string namePrefix: ""
    // Object names in camel case: "volumeButton", or "fullscreenVolumeButton" with the prefix.
    function nameOf(base: string): string {
        return namePrefix === "" ? base : namePrefix + base.charAt(0).toUpperCase() + base.slice(1)
    }
    readonly property alias volumeState: volumeState
    readonly property bool popupOpen: popup.opened

    readonly property color boostColor: "#FF9800"
    readonly property color accent: "#00C853"

    objectName: nameOf("volumeButton")
    focusPolicy: Qt.TabFocus
    implicitHeight: 32
    implicitWidth: implicitContentWidth + 16
    hoverEnabled: true

    ToolTip.visible: hovered && !popup.opened
    ToolTip.text: volumeState.tooltip
    ToolTip.delay: 500
    Accessible.name: volumeState.tooltip

    VolumeControlState {
        id: volumeState
        player: chip.player
    }

    onClicked: popup.opened ? popup.close() : popup.open()

    background: Rectangle {
        radius: 6
        color: volumeState.boosted ? "#3E2723" : Qt.rgba(0, 0, 0, 0.45)
        border.width: 1
        border.color: volumeState.boosted ? chip.boostColor : Qt.rgba(1, 1, 1, 0.3)
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        RowLayout {
            anchors.centerIn: parent
            spacing: 4

            MaterialIcon {
                objectName: chip.nameOf("volumeIcon")
                name: volumeState.icon
                size: 20
                color: volumeState.boosted ? chip.boostColor : "white"
            }
            Label {
                objectName: chip.nameOf("volumeChipPercent")
                visible: volumeState.boosted
                text: volumeState.percent + "%"
                color: chip.boostColor
                font.pixelSize: 12
                font.bold: true
            }
        }
    }

    Popup {
        id: popup
        objectName: chip.nameOf("volumePopup")
        // Takes the keyboard while open: Escape closes it, not the page.
        focus: true
        y: -height - 8
        x: Math.min(0, chip.width - width)
        padding: 12
        // A press on the chip is left to the chip, whose click closes the popup (closing it on the
        // press would let the click open it again).
        closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape

        background: Rectangle {
            radius: 12
            color: "#E6161B22"
            border.width: 1
            border.color: volumeState.boosted ? chip.boostColor : Qt.rgba(1, 1, 1, 0.2)
        }

        contentItem: ColumnLayout {
            width: 245
            spacing: 8

            RowLayout {
                Layout.preferredWidth: 245
                spacing: 4

                ToolButton {
                    objectName: chip.nameOf("muteButton")
                    focusPolicy: Qt.TabFocus
                    Accessible.name: volumeState.volume > 0 ? "Mute" : "Unmute"
                    contentItem: MaterialIcon {
                        name: volumeState.muteIcon
                        size: 20
                        color: volumeState.boosted ? chip.boostColor : "white"
                    }
                    onClicked: volumeState.toggleMute()
                }
                Slider {
                    objectName: chip.nameOf("volumeSlider")
                    Layout.fillWidth: true
                    focusPolicy: Qt.TabFocus
                    from: 0
                    to: 200
                    value: Math.max(0, Math.min(200, volumeState.volume))
                    Material.accent: volumeState.boosted ? chip.boostColor : chip.accent
                    onMoved: volumeState.setVolume(value)
                }
                Label {
                    objectName: chip.nameOf("volumePopupPercent")
                    Layout.minimumWidth: 40
                    horizontalAlignment: Text.AlignRight
                    text: volumeState.percent + "%"
                    font.bold: true
                    color: volumeState.boosted ? chip.boostColor : "white"
                }
            }

            RowLayout {
                Layout.preferredWidth: 245
                spacing: 4

                Repeater {
                    model: volumeState.presets
                    delegate: presetDelegate
                }
            }

            AudioToggle {
                objectName: chip.nameOf("loudnessToggle")
                Layout.preferredWidth: 245
                on: volumeState.loudnessBooster
                iconName: "equalizer"
                tone: "#448AFF"
                text: volumeState.loudnessLabel
                onClicked: volumeState.toggleLoudness()
            }
            AudioToggle {
                objectName: chip.nameOf("stereoToggle")
                Layout.preferredWidth: 245
                on: volumeState.dualStereo
                iconName: "headphones"
                tone: chip.accent
                text: volumeState.stereoLabel
                onClicked: volumeState.toggleStereo()
            }
        }
    }

    component AudioToggle: AbstractButton {
        id: toggle
        property bool on
        property string iconName
        property color tone

        implicitHeight: 34
        focusPolicy: Qt.TabFocus
        Accessible.checkable: true
        Accessible.checked: on

        background: Rectangle {
            radius: 6
            color: toggle.on ? Qt.rgba(toggle.tone.r, toggle.tone.g, toggle.tone.b, 0.18) : "transparent"
            border.width: 1
            border.color: toggle.on ? toggle.tone : Qt.rgba(1, 1, 1, 0.15)
        }
        contentItem: RowLayout {
            spacing: 8
            MaterialIcon {
                Layout.leftMargin: 8
                // The icon font has no outlined set: off is told by the dimmed tone.
                name: toggle.iconName
                size: 18
                color: toggle.on ? toggle.tone : Qt.rgba(1, 1, 1, 0.7)
            }
            Label {
                Layout.fillWidth: true
                text: toggle.text
                font.pixelSize: 12
                color: toggle.on ? toggle.tone : Qt.rgba(1, 1, 1, 0.7)
                elide: Text.ElideRight
            }
        }
    }

    // Outside the popup's deferred contentItem, which must hold no ids.
    Component {
        id: presetDelegate
        AbstractButton {
            id: preset
            required property int modelData
            readonly property bool lit: volumeState.volume >= -1 && volumeState.isPresetLit(modelData)
            readonly property color tone: modelData > 100 ? chip.boostColor : chip.accent

            objectName: chip.nameOf("volumePreset") + modelData
            Layout.fillWidth: true
            implicitHeight: 28
            focusPolicy: Qt.TabFocus
            text: volumeState.presetLabel(modelData)
            onClicked: volumeState.applyPreset(modelData)

            background: Rectangle {
                radius: 6
                color: preset.lit ? Qt.rgba(preset.tone.r, preset.tone.g, preset.tone.b, 0.2)
                                  : Qt.rgba(1, 1, 1, 0.06)
                border.width: 1
                border.color: preset.lit ? preset.tone : Qt.rgba(1, 1, 1, 0.15)
            }
            contentItem: Label {
                text: preset.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 12
                font.bold: preset.lit
                color: preset.lit ? preset.tone : Qt.rgba(1, 1, 1, 0.8)
            }
        }
    }
}
