pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The downloaded lectures: the enrolment box (without access), how many there are and the disk space
// they take, and one card per completed download in the manager's order. A card opens its lecture;
// its delete button asks first.
Page {
    id: screen
    objectName: "downloadsScreen"

    readonly property ScreenPalette colors: ScreenPalette { dark: VelcarionApp.themeProvider.isDark }
    readonly property alias screenState: screenState
    readonly property var downloads: VelcarionApp.downloadManager

    background: Rectangle { color: screen.colors.page }

    DownloadsScreenState {
        id: screenState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        downloadManager: VelcarionApp.downloadManager
    }

    PageBackActions {
        onBack: screenState.navigator.pop()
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
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 8
            ToolButton {
                objectName: "backButton"
                contentItem: MaterialIcon { name: "arrow_back"; color: screen.colors.text }
                text: "Back"
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screenState.navigator.pop()
            }
            MaterialIcon { name: "offline_pin"; color: screen.colors.accent }
            Label {
                objectName: "screenTitle"
                Layout.fillWidth: true
                text: "My Offline Lectures"
                color: screen.colors.text
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
        }
    }

    // One list: the enrolment box, the summary and the heading (or the empty state) scroll with the
    // cards, so a short window still shows the cards.
    ListView {
        id: list
        objectName: "downloadList"
        anchors.fill: parent
        model: screenState.completedDownloads
        clip: true
        spacing: 10
        bottomMargin: 24
        ScrollBar.vertical: ScrollBar {}

        // The head sits in the list's content, in its top margin (a bound header component cannot be
        // made by the list).
        topMargin: listHead.height
        // Its height comes after the first layout, and changes with the box: a list at its top stays
        // at its top.
        onTopMarginChanged: if (contentY <= originY) positionViewAtBeginning()

        Item {
            id: listHead
            parent: list.contentItem
            y: list.originY - height
            width: list.width
            height: headerColumn.implicitHeight + 28

            ColumnLayout {
                id: headerColumn
                y: 16
                width: parent.width
                spacing: 16

                // The enrolment box.
                Rectangle {
                    objectName: "enrolmentBox"
                    visible: !screenState.enrolled
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: box.implicitHeight + 32
                    radius: 14
                    color: screen.colors.tint(screen.colors.accent, 0.06)
                    border.color: screen.colors.accent
                    border.width: 1
                    ColumnLayout {
                        id: box
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 10
                        Rectangle {
                            implicitWidth: badge.implicitWidth + 18
                            implicitHeight: badge.implicitHeight + 8
                            radius: height / 2
                            color: screen.colors.tint(screen.colors.accent, 0.15)
                            Row {
                                id: badge
                                anchors.centerIn: parent
                                spacing: 6
                                MaterialIcon { name: "lock"; size: 14; color: screen.colors.accent }
                                Label {
                                    text: "ENROLLMENT REQUIRED"
                                    color: screen.colors.accent
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "Please enroll in the course to watch & download videos"
                            color: screen.colors.text
                            font.pixelSize: 16
                            font.bold: true
                            wrapMode: Text.WordWrap
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            Button {
                                objectName: "enrollButton"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 3
                                highlighted: true
                                Material.accent: screen.colors.accent
                                contentItem: IconLabel { iconName: "school"; text: "Enroll Now"; color: "white" }
                                text: "Enroll Now"
                                onClicked: screenState.openCourseDetail()
                            }
                            Button {
                                objectName: "refreshButton"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 2
                                flat: true
                                background: Rectangle {
                                    implicitHeight: 40
                                    radius: 6
                                    color: "transparent"
                                    border.color: screen.colors.accent
                                }
                                contentItem: IconLabel { iconName: "refresh"; text: "Refresh"; color: screen.colors.accent }
                                text: "Refresh"
                                onClicked: screenState.refreshAccess()
                            }
                        }
                    }
                }

                // The summary card.
                Rectangle {
                    objectName: "summaryCard"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: summaryRow.implicitHeight + 32
                    radius: 14
                    color: screen.colors.card
                    border.color: screen.colors.outline
                    // The texts sit right beside the icon, whatever the width.
                    Row {
                        id: summaryRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 16
                        spacing: 14
                        Rectangle {
                            objectName: "summaryIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            implicitWidth: 48
                            implicitHeight: 48
                            radius: 12
                            color: screen.colors.tint(screen.colors.accent, 0.15)
                            MaterialIcon { anchors.centerIn: parent; name: "offline_pin"; size: 28; color: screen.colors.accent }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 48 - parent.spacing
                            spacing: 4
                            Label {
                                objectName: "countLine"
                                text: screen.downloads.completedCount + " Offline Lectures"
                                color: screen.colors.text
                                width: parent.width
                                font.pixelSize: 17
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "storageLine"
                                text: "Total Storage Used: "
                                      + screenState.storageText(screen.downloads.totalDownloadedSizeBytes) + " MB"
                                width: parent.width
                                color: screen.colors.secondaryText
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                        }
                    }
                }

                // The empty state.
                ColumnLayout {
                    objectName: "emptyState"
                    visible: screen.downloads.completedCount === 0
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    spacing: 10
                    MaterialIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "download_for_offline"
                        size: 72
                        color: screen.colors.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "No offline lectures downloaded yet"
                        color: screen.colors.text
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Browse the curriculum tab and tap the download icon on any lecture to watch offline without internet."
                        color: screen.colors.secondaryText
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                }

                Label {
                    objectName: "listHeading"
                    visible: list.count > 0
                    Layout.leftMargin: 16
                    text: "Downloaded Lectures"
                    color: screen.colors.text
                    font.pixelSize: 16
                    font.bold: true
                }
            }
        }

        delegate: ItemDelegate {
            id: card

            required property int index
            required property var item
            required property string title
            required property string sizeFormatted

            objectName: "downloadCard" + index
            width: ListView.view.width
            leftInset: 16
            rightInset: 16
            leftPadding: 28
            rightPadding: 24
            topPadding: 12
            bottomPadding: 12
            Accessible.name: title
            background: Rectangle {
                radius: 12
                color: card.hovered ? screen.colors.tint(screen.colors.accent, 0.06) : screen.colors.card
                border.color: card.visualFocus ? screen.colors.accent : screen.colors.outline
            }
            onClicked: screen.screenState.open(card.item)

            contentItem: RowLayout {
                spacing: 14
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 10
                    color: screen.colors.tint(screen.colors.accent, 0.15)
                    MaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 26; color: screen.colors.accent }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "cardTitle"
                        Layout.fillWidth: true
                        text: card.title
                        color: screen.colors.text
                        font.pixelSize: 14
                        font.bold: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "cardSize"
                        text: "Size: " + card.sizeFormatted
                        color: screen.colors.secondaryText
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    objectName: "deleteButton"
                    contentItem: MaterialIcon { name: "delete"; color: screen.colors.error }
                    text: "Delete offline file"
                    ToolTip.visible: hovered
                    ToolTip.text: "Delete offline file"
                    onClicked: deleteDialog.ask(card.item)
                }
            }
        }
    }

    ModalDialog {
        id: deleteDialog
        objectName: "deleteDialog"

        property var target: null

        function ask(item) {
            target = item
            open()
        }

        onClosed: {
            if (result === true && target)
                screenState.deleteDownload(target.subject, target.videoId)
        }

        contentItem: ColumnLayout {
            spacing: 16
            RowLayout {
                spacing: 10
                MaterialIcon { name: "warning"; size: 24; color: screen.colors.warning }
                Label {
                    Layout.fillWidth: true
                    text: "Delete Offline Lecture?"
                    color: deleteDialog.textColor
                    font.pixelSize: 18
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
            }
            Label {
                objectName: "deleteDialogBody"
                Layout.fillWidth: true
                text: deleteDialog.target ? screenState.deleteQuestion(deleteDialog.target.title) : ""
                color: deleteDialog.secondaryTextColor
                wrapMode: Text.WordWrap
                font.pixelSize: 14
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "deleteDialogCancelButton"
                    text: "Cancel"
                    flat: true
                    Material.foreground: deleteDialog.secondaryTextColor
                    onClicked: deleteDialog.closeWith(false)
                }
                Button {
                    objectName: "deleteDialogDeleteButton"
                    text: "Delete"
                    highlighted: true
                    Material.accent: screen.colors.error
                    onClicked: deleteDialog.closeWith(true)
                }
            }
        }
    }
}
