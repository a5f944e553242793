pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// Our own controls over the video: play/pause in the centre, the seek bar and the bottom bar (time,
// volume, speed, fullscreen) on a dimmed backdrop, hidden 3 s after the last pointer activity; a
// double tap on the left or right half seeks 10 s back or forward. The account text lies over all of
// it and takes no input. The normal and the fullscreen page each build their own set.
Item {
    id: controls

    required property VideoPlayerScreenState screenState
    required property bool fullscreen
    required property string watermarkText
    property string namePrefix: ""
    // Object names in camel case: "volumeButton", or "fullscreenVolumeButton" with the prefix.
    function nameOf(base: string): string {
        return namePrefix === "" ? base : namePrefix + base.charAt(0).toUpperCase() + base.slice(1)
    }

    readonly property color accent: "#00C853"
    property bool shown: true
    // Kept on screen while the student works a control.
    readonly property bool held: volumeButton.popupOpen || speedButton.popupOpen || seekBar.pressed
    readonly property alias volumeButton: volumeButton
    readonly property alias speedButton: speedButton
    readonly property alias watermark: watermark


    // Any pointer activity shows the controls and restarts the 3 s until they hide.
    function poke() {
        shown = true
        hideTimer.restart()
    }

    function seekBy(seconds) {
        const target = Math.max(0, screenState.position + seconds)
        screenState.seek(screenState.duration > 0 ? Math.min(target, screenState.duration) : target)
        poke()
    }

    objectName: nameOf("videoControls")

    Timer {
        id: hideTimer
        interval: 3000
        running: true
        onTriggered: {
            if (controls.held)
                restart()
            else
                controls.shown = false
        }
    }
    onHeldChanged: if (!held) hideTimer.restart()

    // Only a real move counts: the window repeats the last hover position after frames that change
    // the scene, which a playing video does all the time.
    HoverHandler {
        property point last: Qt.point(-1, -1)
        onPointChanged: {
            const at = point.scenePosition
            if (at.x !== last.x || at.y !== last.y) {
                last = at
                controls.poke()
            }
        }
    }

    TapHandler {
        objectName: controls.nameOf("videoTapHandler")
        onTapped: (eventPoint, button) => {
            controls.forceActiveFocus()
            if (tapCount === 2)
                controls.seekBy(eventPoint.position.x < controls.width / 2 ? -10 : 10)
            else if (controls.shown)
                controls.shown = false
            else
                controls.poke()
        }
    }

    Item {
        id: layer
        objectName: controls.nameOf("controlsLayer")
        anchors.fill: parent
        opacity: controls.shown ? 1 : 0
        visible: opacity > 0
        enabled: controls.shown
        Behavior on opacity { NumberAnimation { duration: 300 } }

        Rectangle {
            objectName: controls.nameOf("controlsBackdrop")
            anchors.fill: parent
            color: "#66000000"
        }

        RoundButton {
            id: playPause
            objectName: controls.nameOf("playPauseButton")
            anchors.centerIn: parent
            readonly property real iconSize: controls.fullscreen ? 56 : 48
            width: iconSize + 24
            height: iconSize + 24
            flat: true
            focusPolicy: Qt.TabFocus
            Accessible.name: controls.screenState.isPlaying ? "Pause" : "Play"
            contentItem: MaterialIcon {
                name: controls.screenState.isPlaying ? "pause" : "play_arrow"
                size: playPause.iconSize
                color: "white"
            }
            onClicked: {
                controls.screenState.playOrPause()
                controls.poke()
            }
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.bottomMargin: 4
            spacing: 0

            Slider {
                id: seekBar
                objectName: controls.nameOf("seekBar")
                Layout.fillWidth: true
                focusPolicy: Qt.TabFocus
                from: 0
                to: Math.max(controls.screenState.duration, 0.001)
                enabled: controls.screenState.duration > 0
                Material.accent: controls.accent
                Accessible.name: "Seek"
                // Follows the player except while the student drags it (the seek goes at release)
                // and while hidden: a hidden change would still cost the window a frame.
                Binding on value {
                    value: controls.screenState.position
                    when: !seekBar.pressed && layer.visible
                    restoreMode: Binding.RestoreNone
                }
                onPressedChanged: {
                    if (!pressed)
                        controls.screenState.seek(value)
                    controls.poke()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Label {
                    objectName: controls.nameOf("timeLabel")
                    Layout.leftMargin: 8
                    Binding on text {
                        value: LectureFormat.formatDuration(controls.screenState.position) + " / "
                               + LectureFormat.formatDuration(controls.screenState.duration)
                        when: layer.visible
                        restoreMode: Binding.RestoreNone
                    }
                    color: "white"
                    font.pixelSize: 13
                }
                Item { Layout.fillWidth: true }
                VolumeControlButton {
                    id: volumeButton
                    namePrefix: controls.namePrefix
                    player: controls.screenState.player
                }
                SpeedControlButton {
                    id: speedButton
                    namePrefix: controls.namePrefix
                    player: controls.screenState.player
                }
                ToolButton {
                    objectName: controls.nameOf("fullscreenButton")
                    focusPolicy: Qt.TabFocus
                    Accessible.name: controls.fullscreen ? "Exit fullscreen" : "Fullscreen"
                    contentItem: MaterialIcon {
                        name: controls.fullscreen ? "fullscreen_exit" : "fullscreen"
                        size: 26
                        color: "white"
                    }
                    onClicked: controls.fullscreen ? controls.screenState.exitFullscreen() : controls.screenState.enterFullscreen()
                }
            }
        }
    }

    DrmWatermark {
        id: watermark
        objectName: controls.nameOf("drmWatermark")
        anchors.fill: parent
        namePrefix: controls.namePrefix
        text: controls.watermarkText
        framePaced: controls.screenState.isPlaying
    }
}
