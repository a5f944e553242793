pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The lecture page: the app bar, the video area (16:9, at most 430 high) with our own controls, the
// account text, the buffering, loading, error and enrolment layers, then the Overview, Notes and
// Doubt Q&A tabs. Fullscreen shows the video on a page of its own over the whole window.
FocusScope {
    id: screen

    required property videoItem video
    required property moduleItem module
    required property bool offlineOnly
    required property bool forceStream

    readonly property alias screenState: screenState
    readonly property alias palette: lecturePalette

    objectName: "videoPlayerScreen"
    focus: true

    LecturePalette {
        id: lecturePalette
        themeProvider: VelcarionApp.themeProvider
    }

    VideoPlayerScreenState {
        id: screenState
        video: screen.video
        module: screen.module
        offlineOnly: screen.offlineOnly
        forceStream: screen.forceStream
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        downloadManager: VelcarionApp.downloadManager
        notesQaProvider: VelcarionApp.notesQaProvider
        navigator: VelcarionApp.navigator

        onFullscreenChanged: fullscreen ? fullscreenPage.forceActiveFocus() : screen.forceActiveFocus()
    }

    // The keys a video user expects; Escape leaves fullscreen first, then the page.
    function handleKey(event) {
        if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier) {
            screenState.playOrPause()
        } else if (event.key === Qt.Key_Escape) {
            if (screenState.fullscreen)
                screenState.exitFullscreen()
            else
                screenState.goBack()
        } else if (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) {
            screenState.goBack()
        } else {
            return
        }
        event.accepted = true
    }

    Keys.onPressed: (event) => screen.handleKey(event)

    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: screenState.goBack()
    }

    Rectangle {
        anchors.fill: parent
        color: lecturePalette.page
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LectureAppBar {
            Layout.fillWidth: true
            screenState: screenState
            palette: lecturePalette
        }

        Item {
            id: videoRow
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(width / (16 / 9), 430)

            Rectangle {
                id: videoArea
                objectName: "videoArea"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 430 * 16 / 9)
                height: parent.height
                color: "black"
                clip: true

                // Where the picture sits while not in fullscreen.
                Item {
                    id: normalSlot
                    anchors.fill: parent
                    visible: !screenState.isLocked
                }

                VideoControls {
                    id: normalControls
                    anchors.fill: parent
                    visible: !screenState.isLocked && !screenState.fullscreen
                    screenState: screenState
                    fullscreen: false
                    watermarkText: VelcarionApp.authProvider.watermarkText
                    onFullscreenToggled: screenState.enterFullscreen()
                }

                BufferingIndicator {
                    visible: !screenState.isLocked && screenState.isBuffering
                }

                Rectangle {
                    objectName: "loadingLayer"
                    anchors.fill: parent
                    visible: screenState.isLoading && !screenState.isLocked
                    color: lecturePalette.scrim
                    // Nothing beneath it reacts while the lecture loads.
                    MouseArea { anchors.fill: parent }
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: parent.visible
                        Material.accent: lecturePalette.accent
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: screenState.hasError && !screenState.isLocked
                    sourceComponent: ErrorOverlay {
                        screenState: screenState
                        palette: lecturePalette
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: screenState.isLocked
                    sourceComponent: EnrolmentPanel {
                        screenState: screenState
                        palette: lecturePalette
                    }
                }
            }
        }

        TabBar {
            id: tabBar
            objectName: "lectureTabBar"
            Layout.fillWidth: true
            currentIndex: screenState.tabIndex
            onCurrentIndexChanged: screenState.tabIndex = currentIndex
            Material.accent: lecturePalette.accent
            background: Rectangle { color: lecturePalette.card }

            Repeater {
                model: ["Overview", "Notes", "Doubt Q&A"]
                delegate: TabButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: ["overviewTabButton", "notesTabButton", "qaTabButton"][index]
                    text: modelData
                    focusPolicy: Qt.TabFocus
                    contentItem: Label {
                        text: tabButton.text
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: tabButton.checked ? lecturePalette.accent : lecturePalette.secondaryText
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            OverviewTab {
                screenState: screenState
                palette: lecturePalette
            }
            NotesTab {
                screenState: screenState
                notesQaProvider: VelcarionApp.notesQaProvider
                palette: lecturePalette
            }
            QaTab {
                screenState: screenState
                notesQaProvider: VelcarionApp.notesQaProvider
                palette: lecturePalette
            }
        }
    }

    // The fullscreen page: the same picture over the whole window, with controls of its own that
    // start from the player's current volume and speed.
    Rectangle {
        id: fullscreenPage
        objectName: "fullscreenPage"
        parent: screen.Window.contentItem
        anchors.fill: parent
        z: 1000
        visible: screenState.fullscreen
        color: "black"
        focus: true

        Keys.onPressed: (event) => screen.handleKey(event)

        Item {
            id: fullscreenSlot
            anchors.fill: parent
        }

        Loader {
            objectName: "fullscreenControlsLoader"
            anchors.fill: parent
            active: screenState.fullscreen
            sourceComponent: VideoControls {
                screenState: screenState
                fullscreen: true
                namePrefix: "fullscreen"
                watermarkText: VelcarionApp.authProvider.watermarkText
                onFullscreenToggled: screenState.exitFullscreen()
            }
        }

        BufferingIndicator {
            visible: screenState.isBuffering
        }
    }

    ZoomableVideo {
        id: zoomableVideo
        parent: screenState.fullscreen ? fullscreenSlot : normalSlot
        anchors.fill: parent
        controller: screenState.videoController
    }

    component BufferingIndicator: BusyIndicator {
        anchors.centerIn: parent
        running: visible
        Material.accent: lecturePalette.accent
    }
}
