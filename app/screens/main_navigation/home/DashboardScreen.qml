pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The Home tab: the student's card, the enrolment card, and the lecture to continue with. Pulling the
// page down (or the refresh button) refreshes the access and the curriculum.
Page {
    id: screen
    objectName: "dashboardScreen"

    // Asks the main navigation for another tab (1 Downloads, 2 Live Stream).
    signal switchTab(int index)

    readonly property ScreenPalette colors: ScreenPalette { dark: VelcarionApp.themeProvider.isDark }
    readonly property alias screenState: screenState
    readonly property color orange: "#FF9100"

    background: Rectangle { color: screen.colors.page }

    DashboardScreenState {
        id: screenState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
    }

    header: Rectangle {
        implicitHeight: 64
        color: screen.colors.card
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: screen.colors.outline
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 10
            Image {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                source: "qrc:/assets/app_icon_hd.png"
                sourceSize.width: 64
                sourceSize.height: 64
                smooth: true
                Rectangle { // curved corners in the bar's colour
                    anchors.fill: parent
                    anchors.margins: -4
                    radius: 12
                    color: "transparent"
                    border.color: screen.colors.card
                    border.width: 4
                }
            }
            Label {
                objectName: "appTitle"
                Layout.fillWidth: true
                text: "Velcarion"
                color: screen.colors.text
                font.pixelSize: 20
                font.bold: true
            }
            ToolButton {
                objectName: "refreshButton"
                contentItem: MaterialIcon { name: "refresh"; color: screen.colors.text }
                enabled: !screenState.refreshing
                text: "Refresh"
                ToolTip.visible: hovered
                ToolTip.text: "Refresh"
                onClicked: screenState.refresh()
            }
            ToolButton {
                objectName: "themeButton"
                readonly property string tip: screen.colors.dark ? "Switch to Light Theme" : "Switch to Dark Theme"
                contentItem: MaterialIcon { name: screen.colors.dark ? "light_mode" : "dark_mode"; color: screen.colors.text }
                Accessible.name: tip
                ToolTip.visible: hovered
                ToolTip.text: tip
                onClicked: VelcarionApp.themeProvider.toggle()
            }
        }
    }

    Flickable {
        id: flick
        objectName: "dashboardList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // Pull to refresh: dragged down past the top far enough and let go.
        readonly property bool pulledFar: contentY < -72
        onDraggingChanged: {
            if (!dragging && pulledFar)
                screenState.refresh()
        }

        ColumnLayout {
            id: column
            x: (flick.width - width) / 2
            y: 16
            width: Math.min(flick.width - 32, 760)
            spacing: 16

            // The user card.
            Rectangle {
                objectName: "userCard"
                Layout.fillWidth: true
                implicitHeight: userRow.implicitHeight + 32
                radius: 16
                color: screen.colors.card
                border.color: screen.colors.outline
                RowLayout {
                    id: userRow
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 14
                    Rectangle {
                        implicitWidth: 56
                        implicitHeight: 56
                        radius: 28
                        color: screen.colors.accent
                        Label {
                            objectName: "avatarInitial"
                            anchors.centerIn: parent
                            text: screenState.initial
                            color: "white"
                            font.pixelSize: 24
                            font.bold: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                objectName: "displayName"
                                Layout.fillWidth: true
                                Layout.maximumWidth: implicitWidth
                                text: screenState.displayName
                                color: screen.colors.text
                                font.pixelSize: 18
                                font.bold: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Rectangle {
                                readonly property color tone: screenState.enrolled ? screen.colors.accent : screen.orange
                                implicitWidth: badge.implicitWidth + 14
                                implicitHeight: badge.implicitHeight + 6
                                radius: 6
                                color: screen.colors.tint(tone, 0.15)
                                border.color: tone
                                Label {
                                    id: badge
                                    objectName: "enrolmentBadge"
                                    anchors.centerIn: parent
                                    text: screenState.enrolled ? "ENROLLED" : "FREE USER"
                                    color: parent.tone
                                    font.pixelSize: 10
                                    font.bold: true
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Label {
                            objectName: "email"
                            Layout.fillWidth: true
                            text: screenState.email
                            color: screen.colors.secondaryText
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Label {
                            objectName: "validityLine"
                            visible: screenState.validityText !== ""
                            text: screenState.validityText
                            color: screen.colors.accent
                            font.pixelSize: 13
                            font.bold: true
                        }
                    }
                }
            }

            // The enrolment card: enrolled.
            Rectangle {
                objectName: "enrolledCard"
                visible: screenState.enrolled
                Layout.fillWidth: true
                implicitHeight: enrolledColumn.implicitHeight + 36
                radius: 16
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#00A844" }
                    GradientStop { position: 1; color: "#00695C" }
                }
                ColumnLayout {
                    id: enrolledColumn
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        Rectangle {
                            implicitWidth: chip.implicitWidth + 16
                            implicitHeight: chip.implicitHeight + 8
                            radius: 6
                            color: Qt.rgba(1, 1, 1, 0.2)
                            Label {
                                id: chip
                                anchors.centerIn: parent
                                text: "✓ COURSE PURCHASED - ACTIVE"
                                color: "white"
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                        Item { Layout.fillWidth: true }
                        MaterialIcon { name: "verified"; color: "white" }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Full Equity Trading Program"
                        color: "white"
                        font.pixelSize: 20
                        font.bold: true
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "13 Comprehensive Modules • 75 Video Lessons • Full Access"
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 10
                        Button {
                            objectName: "offlineDownloadsButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Material.background: "white"
                            contentItem: IconLabel { iconName: "download"; text: "Offline Downloads"; color: "#00695C" }
                            text: "Offline Downloads"
                            onClicked: screen.switchTab(1)
                        }
                        Button {
                            objectName: "liveStreamButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Material.background: "white"
                            contentItem: IconLabel { iconName: "wifi_tethering"; text: "Live Stream"; color: "#00695C" }
                            text: "Live Stream"
                            onClicked: screen.switchTab(2)
                        }
                    }
                }
            }

            // The enrolment card: not enrolled.
            Rectangle {
                objectName: "notEnrolledCard"
                visible: !screenState.enrolled
                Layout.fillWidth: true
                implicitHeight: notEnrolledColumn.implicitHeight + 36
                radius: 16
                border.color: screen.colors.error
                border.width: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#4A0E0E" }
                    GradientStop { position: 1; color: "#2B0A0A" }
                }
                ColumnLayout {
                    id: notEnrolledColumn
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        Rectangle {
                            implicitWidth: lockChip.implicitWidth + 16
                            implicitHeight: lockChip.implicitHeight + 8
                            radius: 6
                            color: screen.colors.tint(screen.colors.error, 0.2)
                            Label {
                                id: lockChip
                                anchors.centerIn: parent
                                text: "COURSE NOT PURCHASED"
                                color: screen.colors.error
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                        Item { Layout.fillWidth: true }
                        MaterialIcon { name: "lock"; color: screen.colors.error }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Student Account Notice"
                        color: "white"
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Button {
                        objectName: "refreshAccessButton"
                        Layout.fillWidth: true
                        text: "Refresh Access Status"
                        highlighted: true
                        Material.accent: screen.colors.accent
                        onClicked: screenState.refreshAccountStatus()
                    }
                    Button {
                        objectName: "checkoutButton"
                        Layout.fillWidth: true
                        text: "Enroll in Masterclass (Razorpay Checkout)"
                        flat: true
                        Material.foreground: "white"
                        background: Rectangle {
                            implicitHeight: 40
                            radius: 6
                            color: "transparent"
                            border.color: Qt.rgba(1, 1, 1, 0.6)
                        }
                        onClicked: screenState.openCheckout()
                    }
                }
            }

            // Continue Learning.
            RowLayout {
                Layout.topMargin: 8
                spacing: 8
                MaterialIcon { name: "play_circle"; color: screen.colors.accent }
                Label {
                    text: "Continue Learning"
                    color: screen.colors.text
                    font.pixelSize: 18
                    font.bold: true
                }
            }
            Rectangle {
                objectName: "continueLoadingCard"
                visible: screenState.continueState === DashboardScreenState.Loading
                Layout.fillWidth: true
                implicitHeight: 96
                radius: 16
                color: screen.colors.card
                border.color: screen.colors.outline
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                    Material.accent: screen.colors.accent
                }
            }
            Rectangle {
                objectName: "noCurriculumCard"
                visible: screenState.continueState === DashboardScreenState.NoCurriculum
                Layout.fillWidth: true
                implicitHeight: 72
                radius: 16
                color: screen.colors.card
                border.color: screen.colors.outline
                Label {
                    anchors.centerIn: parent
                    text: "No curriculum data available"
                    color: screen.colors.secondaryText
                }
            }
            Rectangle {
                objectName: "continueCard"
                visible: screenState.continueState === DashboardScreenState.Lecture
                Layout.fillWidth: true
                implicitHeight: continueColumn.implicitHeight + 36
                radius: 16
                color: screen.colors.card
                border.color: screen.colors.outline
                ColumnLayout {
                    id: continueColumn
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Rectangle {
                            implicitWidth: continueChip.implicitWidth + 16
                            implicitHeight: continueChip.implicitHeight + 8
                            radius: 6
                            color: screen.colors.tint(screen.colors.accent, 0.15)
                            Label {
                                id: continueChip
                                objectName: "continueChip"
                                anchors.centerIn: parent
                                text: screenState.continueChip
                                color: screen.colors.accent
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                        Label {
                            objectName: "continueModuleTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            text: screenState.continueModuleTitle
                            color: screen.colors.secondaryText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Label {
                        objectName: "continueLectureTitle"
                        Layout.fillWidth: true
                        text: screenState.continueLectureTitle
                        color: screen.colors.text
                        font.pixelSize: 17
                        font.bold: true
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Tap below to immediately resume watching your class with synced progress."
                        color: screen.colors.secondaryText
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                    Button {
                        objectName: "continueButton"
                        Layout.fillWidth: true
                        highlighted: true
                        Material.accent: screen.colors.accent
                        text: screenState.continueButton
                        contentItem: IconLabel { iconName: "play_arrow"; text: screenState.continueButton; color: "white" }
                        onClicked: screenState.continueLecture()
                    }
                }
            }
        }
    }

    // The pull indicator above the list.
    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 40
        height: 40
        visible: screenState.refreshing || flick.contentY < -24
        running: visible
        Material.accent: screen.colors.accent
    }
}
