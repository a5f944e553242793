import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The lecture page's app bar: back, the lecture and module titles, and (unless locked) the
// download indicator and the online/offline chip.
ToolBar {
    id: bar

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette

    readonly property LectureDownloadState download: screenState.downloadState
    readonly property int status: download.status

    objectName: "lectureAppBar"
    implicitHeight: 60
    background: Rectangle { color: bar.palette.card }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 12
        spacing: 4

        ToolButton {
            objectName: "backButton"
            focusPolicy: Qt.TabFocus
            Accessible.name: "Back"
            contentItem: MaterialIcon {
                name: "arrow_back"
                color: bar.palette.text
            }
            onClicked: bar.screenState.goBack()
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "lectureTitle"
                Layout.fillWidth: true
                text: bar.screenState.video.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: true
                font.pixelSize: 16
                color: bar.palette.text
            }
            Label {
                objectName: "moduleTitle"
                Layout.fillWidth: true
                text: bar.screenState.module.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: bar.palette.secondaryText
            }
        }

        // Download indicator: a button when nothing is saved, the percentage while it runs, a pin
        // once saved; nothing while queued, paused or failed.
        ToolButton {
            objectName: "appBarDownloadButton"
            visible: !bar.screenState.isLocked && bar.status === DownloadStatus.Idle
            focusPolicy: Qt.TabFocus
            Accessible.name: "Download for offline viewing"
            ToolTip.visible: hovered
            ToolTip.text: "Download for offline viewing"
            contentItem: MaterialIcon {
                name: "download_for_offline"
                color: bar.palette.accent
            }
            onClicked: bar.download.startDownload(bar.screenState.video)
        }
        RowLayout {
            objectName: "appBarDownloadProgress"
            visible: !bar.screenState.isLocked && bar.status === DownloadStatus.Downloading
            spacing: 6
            BusyIndicator {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                running: parent.visible
                Material.accent: bar.palette.accent
            }
            Label {
                objectName: "appBarDownloadPercent"
                text: Math.floor(bar.download.progress * 100) + "%"
                font.bold: true
                color: bar.palette.accent
            }
        }
        MaterialIcon {
            objectName: "appBarDownloadedIcon"
            visible: !bar.screenState.isLocked && bar.status === DownloadStatus.Completed
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            name: "offline_pin"
            color: bar.palette.accent
            Accessible.ignored: false
            Accessible.name: "Downloaded"
        }

        // Online or offline playback, the last action.
        Rectangle {
            id: modeChip
            objectName: "modeChip"
            readonly property color tone: bar.screenState.isOfflineMode ? bar.palette.accent : bar.palette.online
            visible: !bar.screenState.isLocked
            Layout.leftMargin: 4
            implicitWidth: modeRow.implicitWidth + 16
            implicitHeight: 26
            radius: 6
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
            border.width: 1
            border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.6)
            RowLayout {
                id: modeRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    name: bar.screenState.isOfflineMode ? "lock" : "wifi"
                    size: 14
                    color: modeChip.tone
                }
                Label {
                    objectName: "modeChipLabel"
                    text: bar.screenState.isOfflineMode ? "OFFLINE" : "ONLINE"
                    font.bold: true
                    font.pixelSize: 11
                    color: modeChip.tone
                }
            }
        }
    }
}
