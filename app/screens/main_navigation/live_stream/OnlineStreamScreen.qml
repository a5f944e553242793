pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt.labs.qmlmodels
import Velcarion

// The Live Stream tab: the modules whose lectures each stream in the lecture screen, accented in
// blue. Loading shows a spinner; a failed load without modules the error panel; otherwise the search
// field, the enrolment banner (without access) and the numbered cards.
Page {
    id: screen
    objectName: "onlineStreamScreen"

    readonly property ScreenPalette colors: ScreenPalette { dark: VelcarionApp.themeProvider.isDark }
    readonly property color blue: "#448AFF" // blue accent
    readonly property alias screenState: screenState

    background: Rectangle { color: screen.colors.page }

    OnlineStreamScreenState {
        id: screenState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        onEnrolmentRequired: enrolmentDialog.open()
    }

    header: TabHeader {
        colors: screen.colors
        title: "Online Live Stream"
        iconName: "wifi_tethering"
        iconColor: screen.blue
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: screenState.loading
        running: visible
        Material.accent: screen.blue
    }

    CurriculumErrorPanel {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screenState.showsError
        colors: screen.colors
        accent: screen.blue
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
            accent: screen.blue
            bannerShadowed: true
            searchText: screenState.searchText
            enrolled: screenState.enrolled
            bannerHeading: "Please enroll in the course to watch the videos"
            bannerParagraph: "Watch full HD stock market lectures, price action strategies, and live trading masterclass with verified student access."
            onSearchEdited: text => screenState.setSearchText(text)
            onEnrollClicked: screenState.openCourseDetail()
            onRefreshClicked: screenState.refreshAccess()
        }

        delegate: DelegateChooser {
            role: "isCard"
            DelegateChoice {
                roleValue: true
                ModuleCardHeader {
                    colors: screen.colors
                    accent: screen.blue
                    countSuffix: " Lectures"
                    onToggleRequested: row => screenState.toggleCard(row)
                }
            }
            DelegateChoice {
                roleValue: false
                StreamLectureRow {
                    colors: screen.colors
                    accent: screen.blue
                    screenState: screenState
                }
            }
        }
    }

    EnrolmentDialog {
        id: enrolmentDialog
        accent: screen.blue
        body: "Please enroll in the course to watch the videos. If you have already enrolled on the website, tap Refresh Status."
        onRefreshRequested: screenState.refreshAccess()
        onEnrollRequested: screenState.openCourseDetail()
    }
}
