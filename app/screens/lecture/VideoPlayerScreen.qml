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

    readonly property alias screenState: pageState
    readonly property alias palette: lecturePalette

    objectName: "videoPlayerScreen"
    focus: true
    // A pushed page takes the keyboard, so Space and Escape work at once.
    Component.onCompleted: takeKeys()

    LecturePalette {
        id: lecturePalette
        themeProvider: VelcarionApp.themeProvider
    }

    VideoPlayerScreenState {
        id: pageState
        video: screen.video
        module: screen.module
        offlineOnly: screen.offlineOnly
        forceStream: screen.forceStream
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        downloadManager: VelcarionApp.downloadManager
        notesQaProvider: VelcarionApp.notesQaProvider
        navigator: VelcarionApp.navigator

        onFullscreenChanged: screen.takeKeys()
    }

    // The keyboard to the page shown: the fullscreen page or this one. Not to the page's focus
    // scope itself, which would hand it on to whatever control had it last.
    function takeKeys() {
        if (pageState.fullscreen)
            fullscreenPage.forceActiveFocus()
        else
            pageKeys.forceActiveFocus()
    }

    // Holds the keyboard for the page; its keys reach the page's handler below.
    Item {
        id: pageKeys
        objectName: "pageKeys"
        focus: true
    }

    // A dialog, sheet or popup that closes hands the keyboard to the window's root item, where no
    // key of the page works: the page takes it back while it is the page shown. A handler of the
    // window's signal, not a binding on the focus item: taking the keys changes that item again,
    // inside the binding's own update (a binding loop).
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            if (screen.visible && screen.Window.activeFocusItem === screen.Window.contentItem)
                screen.takeKeys()
        }
    }

    // A press anywhere on the page hands the keyboard back to the page: its cards, chips and
    // buttons take it only by Tab, and only the text being edited keeps it.
    function pagePressed(at: point) {
        const focused = Window.activeFocusItem
        const editing = (focused instanceof TextInput || focused instanceof TextEdit) && !focused.readOnly
        if (editing && focused.contains(focused.mapFromItem(null, at.x, at.y)))
            return
        takeKeys()
    }

    // The keys a video user expects; Escape leaves fullscreen first, then the page.
    function handleKey(event) {
        if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier) {
            pageState.playOrPause()
        } else if (event.key === Qt.Key_Escape) {
            if (pageState.fullscreen)
                pageState.exitFullscreen()
            else
                pageState.goBack()
        } else if (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) {
            pageState.goBack()
        } else {
            return
        }
        event.accepted = true
    }

    Keys.onPressed: (event) => screen.handleKey(event)

    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: pageState.goBack()
    }

    Rectangle {
        anchors.fill: parent
        color: lecturePalette.page
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LectureAppBar {
            layer.enabled: true // see the tabs' layer below
            Layout.fillWidth: true
            screenState: pageState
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
                    visible: !pageState.isLocked
                }

                VideoControls {
                    id: normalControls
                    anchors.fill: parent
                    visible: !pageState.isLocked && !pageState.fullscreen
                    screenState: pageState
                    fullscreen: false
                    watermarkText: VelcarionApp.authProvider.watermarkText
                }

                BufferingIndicator {
                    visible: !pageState.isLocked && pageState.isBuffering
                }

                Rectangle {
                    objectName: "loadingLayer"
                    anchors.fill: parent
                    visible: pageState.isLoading && !pageState.isLocked
                    color: lecturePalette.scrim
                    // Nothing beneath it reacts while the lecture loads.
                    MouseArea { anchors.fill: parent }
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: parent.visible
                        Material.accent: lecturePalette.accent
                    }
                }

                // Built only when needed. Loaded by file with their inputs: this Qt cannot load a
                // bound component of this file through a Loader.
                Loader {
                    anchors.fill: parent
                    active: pageState.hasError && !pageState.isLocked
                    Component.onCompleted: setSource(Qt.resolvedUrl("ErrorOverlay.qml"),
                                                     { screenState: pageState, palette: lecturePalette })
                }

                Loader {
                    anchors.fill: parent
                    active: pageState.isLocked
                    Component.onCompleted: setSource(Qt.resolvedUrl("EnrolmentPanel.qml"),
                                                     { screenState: pageState, palette: lecturePalette })
                }
            }
        }

        TabBar {
            id: tabBar
            objectName: "lectureTabBar"
            layer.enabled: true // see the tabs' layer below
            Layout.fillWidth: true
            onCurrentIndexChanged: pageState.tabIndex = currentIndex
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
            // The window is drawn anew for every video frame; the parts around the video are drawn
            // into layers of their own, again only when they change (about a fifth of the page's CPU).
            layer.enabled: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            OverviewTab {
                screenState: pageState
                palette: lecturePalette
            }
            NotesTab {
                screenState: pageState
                notesQaProvider: VelcarionApp.notesQaProvider
                palette: lecturePalette
            }
            QaTab {
                screenState: pageState
                notesQaProvider: VelcarionApp.notesQaProvider
                palette: lecturePalette
            }
        }
    }

    // Over the page's content: sees every press there without taking it from what lies beneath.
    Item {
        anchors.fill: parent
        PointHandler {
            acceptedButtons: Qt.AllButtons
            onActiveChanged: if (active) screen.pagePressed(point.scenePosition)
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
        visible: pageState.fullscreen
        color: "black"
        focus: true

        Keys.onPressed: (event) => screen.handleKey(event)

        Item {
            id: fullscreenSlot
            anchors.fill: parent
        }

        // New controls at each entry, so their chips start from the player's current values.
        Loader {
            objectName: "fullscreenControlsLoader"
            anchors.fill: parent
            active: pageState.fullscreen
            Component.onCompleted: setSource(Qt.resolvedUrl("VideoControls.qml"), {
                screenState: pageState,
                fullscreen: true,
                namePrefix: "fullscreen",
                watermarkText: VelcarionApp.authProvider.watermarkText
            })
        }

        BufferingIndicator {
            visible: pageState.isBuffering
        }
    }

    ZoomableVideo {
        id: zoomableVideo
        parent: pageState.fullscreen ? fullscreenSlot : normalSlot
        anchors.fill: parent
        controller: pageState.videoController
    }

    component BufferingIndicator: BusyIndicator {
        anchors.centerIn: parent
        running: visible
        Material.accent: lecturePalette.accent
    }
}
