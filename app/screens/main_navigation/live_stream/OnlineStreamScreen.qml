// Components loaded by this page read its ids: Qt 6.4 cannot instantiate them as bound components
// inside a Loader, so their unqualified reads stay until they take them as properties.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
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

    Loader {
        anchors.fill: parent
        active: !screenState.loading && !screenState.showsError
        sourceComponent: lectureList
    }

    Component {
        id: lectureList
        ListView {
            id: list
            objectName: "moduleList"
            model: screen.screenState.cards
            reuseItems: true
            clip: true
            bottomMargin: 24
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.width
                spacing: 12
                Item { implicitHeight: 4 }
                CurriculumSearchField {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    colors: screen.colors
                    accent: screen.blue
                    text: screen.screenState.searchText
                    onTextEdited: screen.screenState.setSearchText(text)
                }
                EnrolmentBanner {
                    objectName: "enrolmentBanner"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    visible: !screen.screenState.enrolled
                    colors: screen.colors
                    accent: screen.blue
                    heading: "Please enroll in the course to watch the videos"
                    paragraph: "Watch full HD stock market lectures, price action strategies, and live trading masterclass with verified student access."
                    onEnrollClicked: screen.screenState.openCourseDetail()
                    onRefreshClicked: screen.screenState.refreshAccess()
                }
            }

            delegate: DelegateChooser {
                role: "isCard"
                DelegateChoice {
                    roleValue: true
                    ModuleCardHeader {
                        colors: screen.colors
                        accent: screen.blue
                        countSuffix: " Lectures"
                        onToggleRequested: row => screen.screenState.toggleCard(row)
                    }
                }
                DelegateChoice {
                    roleValue: false
                    StreamLectureRow {
                        colors: screen.colors
                        accent: screen.blue
                        screenState: screen.screenState
                    }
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
