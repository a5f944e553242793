pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velcarion

// The first tab: the lecture and module names, the player's volume with four presets, two fixed
// audio lines and the download card.
Flickable {
    id: tab

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette

    // The player's volume; the player exists once the page's state is complete (100 until then,
    // its starting volume).
    readonly property real volume: screenState.player ? screenState.player.volume : 100

    objectName: "overviewTab"
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: tab.width - 32
        spacing: 12

        Label {
            objectName: "overviewTitle"
            Layout.fillWidth: true
            text: tab.screenState.video.title
            wrapMode: Text.WordWrap
            font.pixelSize: 20
            font.bold: true
            color: tab.palette.text
        }
        Label {
            objectName: "overviewModule"
            Layout.fillWidth: true
            text: "Module: " + tab.screenState.module.title
            wrapMode: Text.WordWrap
            color: tab.palette.secondaryText
        }

        Rectangle {
            objectName: "audioCard"
            Layout.fillWidth: true
            implicitHeight: audio.implicitHeight + 24
            radius: 12
            color: tab.palette.card
            border.width: 1
            border.color: tab.palette.border

            ColumnLayout {
                id: audio
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon {
                        name: "equalizer"
                        size: 20
                        color: tab.palette.accent
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Audio & Loudness Controls"
                        font.bold: true
                        elide: Text.ElideRight
                        color: tab.palette.text
                    }
                    Rectangle {
                        readonly property color tone: tab.volume > 100 ? tab.palette.boost : tab.palette.accent
                        implicitWidth: readout.implicitWidth + 16
                        implicitHeight: 24
                        radius: 6
                        color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
                        Label {
                            id: readout
                            objectName: "volumeReadout"
                            anchors.centerIn: parent
                            text: LectureFormat.volumeText(tab.volume)
                            font.bold: true
                            font.pixelSize: 12
                            color: parent.tone
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [50, 100, 150, 200]
                        delegate: AbstractButton {
                            id: preset
                            required property int modelData
                            readonly property color tone: modelData > 100 ? tab.palette.boost : tab.palette.accent
                            objectName: "overviewPreset" + modelData
                            // A click leaves the keyboard with the page; Tab reaches the chip.
                            focusPolicy: Qt.TabFocus
                            Layout.fillWidth: true
                            implicitHeight: 32
                            text: LectureFormat.presetText(modelData)
                            onClicked: tab.screenState.setVolume(modelData)
                            background: Rectangle {
                                radius: 8
                                color: Qt.rgba(preset.tone.r, preset.tone.g, preset.tone.b, 0.12)
                                // Marked while Tab has brought the keyboard here.
                                border.width: preset.visualFocus ? 2 : 1
                                border.color: Qt.rgba(preset.tone.r, preset.tone.g, preset.tone.b, preset.visualFocus ? 1 : 0.5)
                            }
                            contentItem: Label {
                                text: preset.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.bold: true
                                color: preset.tone
                            }
                        }
                    }
                }

                AudioLine {
                    text: "Dynamic Loudness (+20dB) Active"
                }
                AudioLine {
                    text: "Dual Stereo (Both Ears) Active"
                }
            }
        }

        DownloadCard {
            Layout.fillWidth: true
            screenState: tab.screenState
            palette: tab.palette
        }
    }

    // One of the two fixed lines about the audio, after a check mark.
    component AudioLine: RowLayout {
        id: line
        property string text
        Layout.fillWidth: true
        spacing: 6
        MaterialIcon {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            name: "check_circle"
            size: 16
            color: tab.palette.accent
        }
        Label {
            Layout.fillWidth: true
            text: line.text
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            color: tab.palette.secondaryText
        }
    }
}
