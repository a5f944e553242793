pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// One lecture of an expanded card in the Downloads tab: its state icon, title, the running
// transfer's "Downloading: P% (speed)" line and bar, a failed download's reason, and the control of
// its download state.
Item {
    id: row

    required property int index
    required property string title
    required property string moduleKey
    required property string videoId
    required property int downloadStatus
    required property real downloadProgress
    required property string downloadSpeedText
    required property ScreenPalette colors
    required property CourseDownloadsScreenState screenState

    readonly property bool queued: downloadStatus === DownloadStatus.Queued
    readonly property bool downloading: downloadStatus === DownloadStatus.Downloading
    readonly property bool completed: downloadStatus === DownloadStatus.Completed
    readonly property bool paused: downloadStatus === DownloadStatus.Paused
    readonly property bool failed: downloadStatus === DownloadStatus.Failed

    objectName: "lectureRow" + index
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: Math.max(64, content.implicitHeight + 20)

    // The card's body under its head.
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        color: row.colors.card
        border.color: row.colors.outline
        border.width: 1
        Rectangle { // hides the inner borders between rows
            anchors.fill: parent
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            color: row.colors.card
        }
        Rectangle {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 56
            anchors.rightMargin: 16
            height: 1
            color: row.colors.outline
            opacity: 0.6
        }
    }

    RowLayout {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 32
        anchors.rightMargin: 28
        spacing: 12

        Rectangle {
            implicitWidth: 34
            implicitHeight: 34
            radius: 17
            color: row.completed ? row.colors.tint(row.colors.accent, 0.15) : row.colors.tint(row.colors.text, 0.06)
            MaterialIcon {
                objectName: "stateIcon"
                anchors.centerIn: parent
                name: row.completed ? "offline_pin" : "arrow_downward"
                size: 18
                color: row.completed ? row.colors.accent : row.colors.secondaryText
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "lectureTitle"
                Layout.fillWidth: true
                text: row.title
                color: row.colors.text
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            // The transfer's line and bar exist only while it runs: most rows never need them, and
            // a row built for a search or a scroll should cost little.
            Repeater {
                model: row.downloading ? 1 : 0
                Label {
                    objectName: "progressLine"
                    text: row.screenState.progressLine(row.downloadProgress, row.downloadSpeedText)
                    color: row.colors.accent
                    font.pixelSize: 12
                }
            }
            Repeater {
                model: row.failed ? 1 : 0
                Label {
                    objectName: "failureLine"
                    Layout.fillWidth: true
                    text: lectureDownload.failureLine
                    LectureDownloadState {
                        id: lectureDownload
                        downloadManager: row.screenState.downloadManager
                        subject: row.moduleKey
                        videoId: row.videoId
                    }
                    color: row.colors.error
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Repeater {
                model: row.downloading ? 1 : 0
                ProgressBar {
                    objectName: "progressBar"
                    Layout.fillWidth: true
                    value: row.downloadProgress
                    indeterminate: row.downloadProgress <= 0
                    Material.accent: row.colors.accent
                }
            }
        }

        // The control of the download state.
        Repeater {
            model: row.completed ? 1 : 0
            Button {
                objectName: "playOfflineButton"
                highlighted: true
                Material.accent: row.colors.accent
                contentItem: IconLabel { iconName: "play_arrow"; text: "Play Offline"; color: "white"; fontSize: 13 }
                text: "Play Offline"
                onClicked: row.screenState.playOffline(row.index)
            }
        }
        Repeater {
            model: (row.downloading || row.queued) ? 1 : 0
            Item {
                objectName: "progressRing"
                implicitWidth: 40
                implicitHeight: 40
                ProgressRing {
                    anchors.fill: parent
                    value: row.downloadProgress
                    indeterminate: row.downloadProgress <= 0
                    color: row.colors.accent
                    trackColor: row.colors.tint(row.colors.accent, 0.15)
                    running: true
                }
                ToolButton {
                    objectName: "pauseButton"
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    padding: 0
                    contentItem: MaterialIcon { name: "pause"; size: 18; color: row.colors.accent }
                    text: "Pause download"
                    ToolTip.visible: hovered
                    ToolTip.text: "Pause download"
                    onClicked: row.screenState.pause(row.index)
                }
            }
        }
        Repeater {
            model: row.paused ? 1 : 0
            Button {
                objectName: "resumeButton"
                flat: true
                background: Rectangle {
                    implicitHeight: 36
                    radius: 6
                    color: "transparent"
                    border.color: row.colors.amber
                }
                contentItem: IconLabel { iconName: "play_arrow"; text: "Resume"; color: row.colors.amber; fontSize: 13 }
                text: "Resume"
                onClicked: row.screenState.resume(row.index)
            }
        }
        Repeater {
            model: (row.downloading || row.queued || row.paused) ? 1 : 0
            ToolButton {
                objectName: "cancelButton"
                contentItem: MaterialIcon { name: "close"; size: 20; color: row.colors.error }
                text: "Cancel download"
                ToolTip.visible: hovered
                ToolTip.text: "Cancel download"
                onClicked: row.screenState.cancel(row.index)
            }
        }
        Repeater {
            model: (!row.completed && !row.downloading && !row.queued && !row.paused) ? 1 : 0
            Button {
                objectName: "downloadButton"
                flat: true
                background: Rectangle {
                    implicitHeight: 36
                    radius: 6
                    color: "transparent"
                    border.color: row.colors.accent
                }
                contentItem: IconLabel { iconName: "download"; text: "Download"; color: row.colors.accent; fontSize: 13 }
                text: "Download"
                onClicked: row.screenState.download(row.index)
            }
        }
    }
}
