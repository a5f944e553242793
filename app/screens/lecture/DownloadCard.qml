pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The Overview tab's download card, one form per download status: save, downloading, paused,
// interrupted, downloaded. Every action goes to the download manager; the card follows its report.
Rectangle {
    id: card

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette

    // The lecture's download, with its actions (they do nothing without a download manager).
    readonly property LectureDownloadState download: screenState.downloadState
    readonly property int status: download.status
    readonly property real progress: download.progress
    readonly property int percent: Math.floor(progress * 100)
    readonly property string form: {
        switch (status) {
        case DownloadStatus.Completed: return "completed"
        case DownloadStatus.Downloading:
        case DownloadStatus.Queued: return "downloading"
        case DownloadStatus.Paused: return "paused"
        case DownloadStatus.Failed: return "failed"
        default: return "save"
        }
    }
    readonly property color tone: {
        switch (form) {
        case "completed": return palette.accent
        case "downloading": return palette.downloadBlue
        case "paused": return palette.boost
        case "failed": return palette.error
        default: return palette.border
        }
    }

    objectName: "downloadCard"
    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: {
        if (form === "save")
            return palette.card
        if (form === "completed" || !palette.dark)
            return Qt.rgba(tone.r, tone.g, tone.b, palette.dark ? 0.12 : 0.08)
        return "#1E293B"
    }
    border.width: 1
    border.color: form === "save" ? palette.border : Qt.rgba(tone.r, tone.g, tone.b, form === "completed" ? 1 : 0.4)

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            BusyIndicator {
                visible: card.form === "downloading"
                running: visible
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Material.accent: card.palette.downloadBlue
            }
            MaterialIcon {
                visible: card.form !== "downloading"
                name: {
                    switch (card.form) {
                    case "completed": return "offline_pin"
                    case "paused": return "pause_circle"
                    case "failed": return "error"
                    default: return "download_for_offline"
                    }
                }
                color: card.form === "save" ? card.palette.accent : card.tone
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "downloadCardTitle"
                        Layout.fillWidth: true
                        text: {
                            switch (card.form) {
                            case "completed": return "Downloaded for Offline Viewing"
                            case "downloading": return "Downloading Lecture (" + card.percent + "%)"
                            case "paused": return "Download Paused (" + card.percent + "%)"
                            case "failed": return "Download Interrupted"
                            default: return "Save for Offline Playback"
                            }
                        }
                        font.bold: true
                        wrapMode: Text.WordWrap
                        color: card.form === "save" ? card.palette.text : card.tone
                    }
                    Label {
                        objectName: "downloadCardSpeed"
                        visible: card.form === "downloading" && text !== ""
                        text: card.download.speedText
                        font.pixelSize: 12
                        color: card.palette.secondaryText
                    }
                }
                Label {
                    objectName: "downloadCardFailure"
                    Layout.fillWidth: true
                    visible: card.form === "failed" && text !== ""
                    text: card.download.failureLine
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: card.tone
                }
                Label {
                    objectName: "downloadCardSubtitle"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: {
                        switch (card.form) {
                        case "completed": return "Plays from this computer, without a connection."
                        case "failed": return "Tap Retry to restart downloading."
                        case "save": return "Keep this lecture on this computer to watch it offline."
                        default: return ""
                        }
                    }
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: card.palette.secondaryText
                }
            }
            ToolButton {
                objectName: "deleteDownloadButton"
                focusPolicy: Qt.TabFocus
                visible: card.form === "completed"
                ToolTip.visible: hovered
                ToolTip.text: "Remove offline file"
                Accessible.name: "Remove offline file"
                contentItem: MaterialIcon {
                    name: "delete"
                    color: card.palette.error
                }
                onClicked: card.download.deleteDownload(card.screenState.video)
            }
        }

        ProgressBar {
            objectName: "downloadCardProgress"
            Layout.fillWidth: true
            visible: card.form === "downloading" || card.form === "paused"
            from: 0
            to: 1
            value: card.progress
            indeterminate: card.progress <= 0
            Material.accent: card.tone
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.form !== "completed"
            spacing: 8
            Item { Layout.fillWidth: true }

            CardButton {
                objectName: "pauseDownloadButton"
                visible: card.form === "downloading"
                text: "Pause"
                iconName: "pause"
                tone: card.palette.boost
                onClicked: card.download.pauseDownload(card.screenState.video)
            }
            CardButton {
                objectName: "resumeDownloadButton"
                visible: card.form === "paused"
                text: "Resume"
                iconName: "play_arrow"
                tone: card.palette.accent
                filled: true
                onClicked: card.download.resumeDownload(card.screenState.video)
            }
            CardButton {
                objectName: "restartDownloadButton"
                visible: card.form === "downloading" || card.form === "paused"
                text: "Restart"
                iconName: "refresh"
                tone: card.palette.downloadBlue
                onClicked: card.download.restartDownload(card.screenState.video)
            }
            CardButton {
                objectName: "cancelDownloadButton"
                visible: card.form === "downloading" || card.form === "paused"
                text: "Cancel"
                iconName: "close"
                tone: card.palette.error
                onClicked: card.download.cancelDownload(card.screenState.video)
            }
            CardButton {
                objectName: "retryDownloadButton"
                visible: card.form === "failed"
                text: "Retry"
                iconName: "refresh"
                tone: card.palette.accent
                filled: true
                onClicked: card.download.restartDownload(card.screenState.video)
            }
            ToolButton {
                objectName: "clearDownloadButton"
                focusPolicy: Qt.TabFocus
                visible: card.form === "failed"
                ToolTip.visible: hovered
                ToolTip.text: "Clear"
                Accessible.name: "Clear"
                contentItem: MaterialIcon {
                    name: "close"
                    color: card.palette.secondaryText
                }
                onClicked: card.download.cancelDownload(card.screenState.video)
            }
            CardButton {
                objectName: "saveOfflineButton"
                visible: card.form === "save"
                text: "Download"
                iconName: "download"
                tone: card.palette.accent
                filled: true
                onClicked: card.download.saveForOffline(card.screenState.video)
            }
        }
    }

    component CardButton: AbstractButton {
        id: button
        property string iconName
        property color tone
        property bool filled: false

        implicitHeight: 34
        implicitWidth: implicitContentWidth + 20
        // A click leaves the keyboard with the page; Tab reaches the button.
        focusPolicy: Qt.TabFocus
        Accessible.name: text
        background: Rectangle {
            radius: 8
            color: button.filled ? button.tone : "transparent"
            // Marked while Tab has brought the keyboard here.
            border.width: button.visualFocus ? 2 : button.filled ? 0 : 1
            border.color: button.visualFocus && button.filled ? card.palette.text : button.tone
            opacity: button.down ? 0.8 : 1
        }
        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            implicitHeight: children[0].implicitHeight
            RowLayout {
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    name: button.iconName
                    size: 16
                    color: button.filled ? "white" : button.tone
                }
                Label {
                    text: button.text
                    font.bold: true
                    font.pixelSize: 13
                    color: button.filled ? "white" : button.tone
                }
            }
        }
    }
}
