// Components loaded by this page read its ids: Qt 6.4 cannot instantiate them as bound components
// inside a Loader, so their unqualified reads stay until they take them as properties.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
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
                    heading: "Please enroll in the course to watch & download videos"
                    onEnrollClicked: screen.screenState.openCourseDetail()
                    onRefreshClicked: screen.screenState.refreshAccess()
                }
            }

            delegate: DelegateChooser {
                role: "isCard"
                DelegateChoice {
                    roleValue: true
                    ModuleCardHeader {
                        id: card
                        colors: screen.colors
                        onToggleRequested: row => screen.screenState.toggleCard(row)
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
                            onClicked: screen.screenState.downloadChapter(card.index)
                        }
                    }
                }
                DelegateChoice {
                    roleValue: false
                    DownloadLectureRow {
                        colors: screen.colors
                        screenState: screen.screenState
                    }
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
