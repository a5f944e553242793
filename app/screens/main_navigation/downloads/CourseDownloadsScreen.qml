pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt.labs.qmlmodels
import Velcarion

// The Downloads tab: the modules with a download control per lecture. Loading shows a spinner; a
// failed load without modules shows the error panel; otherwise the search field, the enrolment
// banner (without access) and the cards.
Page {
    id: screen
    objectName: "courseDownloadsScreen"

    readonly property ScreenPalette colors: ScreenPalette { dark: VelcarionApp.themeProvider.isDark }
    readonly property alias screenState: screenState

    background: Rectangle { color: screen.colors.page }

    CourseDownloadsScreenState {
        id: screenState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        downloadManager: VelcarionApp.downloadManager
        onEnrolmentRequired: enrolmentDialog.open()
    }

    header: TabHeader {
        colors: screen.colors
        title: "Offline Downloads"
        iconName: "download"
        ToolButton {
            objectName: "downloadedFilesButton"
            contentItem: MaterialIcon { name: "folder"; color: screen.colors.accent }
            text: "View Downloaded Files"
            ToolTip.visible: hovered
            ToolTip.text: "View Downloaded Files"
            onClicked: screenState.openDownloadedLectures()
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: screenState.loading
        running: visible
        Material.accent: screen.colors.accent
    }

    CurriculumErrorPanel {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screenState.showsError
        colors: screen.colors
        text: screenState.errorText
        onRetryClicked: screenState.retry()
    }

    // Hidden, not destroyed, while a load runs: a reload of the same curriculum keeps its rows, and the
    // search field keeps its text.
    ListView {
        id: list
        objectName: "moduleList"
        anchors.fill: parent
        visible: !screenState.loading && !screenState.showsError
        model: screenState.cards
        reuseItems: true
        // No current row: the list would hand the focus to it whenever a search moves it, taking it
        // from the search field while the student types.
        currentIndex: -1
        clip: true
        bottomMargin: 24
        ScrollBar.vertical: ScrollBar {}

        topMargin: listHead.height
        // The head's height comes after the first layout, and changes with the banner: a list at its
        // top stays at its top.
        onTopMarginChanged: if (contentY <= originY) positionViewAtBeginning()

        CurriculumListHead {
            id: listHead
            parent: list.contentItem
            y: list.originY - height
            width: list.width
            colors: screen.colors
            searchText: screenState.searchText
            enrolled: screenState.enrolled
            bannerHeading: "Please enroll in the course to watch & download videos"
            onSearchEdited: text => screenState.setSearchText(text)
            onEnrollClicked: screenState.openCourseDetail()
            onRefreshClicked: screenState.refreshAccess()
        }

        delegate: DelegateChooser {
            role: "isCard"
            DelegateChoice {
                roleValue: true
                ModuleCardHeader {
                    id: card
                    colors: screen.colors
                    onToggleRequested: row => screenState.toggleCard(row)
                    Button {
                        objectName: "downloadChapterButton"
                        flat: true
                        topInset: 0
                        bottomInset: 0
                        implicitHeight: 28
                        padding: 4
                        leftPadding: 10
                        rightPadding: 10
                        background: Rectangle {
                            radius: 14
                            color: screen.colors.tint(screen.colors.accent, 0.15)
                        }
                        contentItem: IconLabel {
                            iconName: "download"
                            text: "Download Chapter"
                            color: screen.colors.accent
                            iconSize: 14
                            fontSize: 12
                        }
                        text: "Download Chapter"
                        onClicked: screenState.downloadChapter(card.index)
                    }
                }
            }
            DelegateChoice {
                roleValue: false
                DownloadLectureRow {
                    colors: screen.colors
                    screenState: screenState
                }
            }
        }
    }

    EnrolmentDialog {
        id: enrolmentDialog
        accent: screen.colors.accent
        body: "Please enroll in the course to watch & download videos. If you have already enrolled on the website, tap Refresh Status."
        onRefreshRequested: screenState.refreshAccess()
        onEnrollRequested: screenState.openCourseDetail()
    }
}
