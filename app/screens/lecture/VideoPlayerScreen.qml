pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velcarion

// The lecture screen's video area: the picture, the loading layer, the error text with "Retry" and
// the locked state. The opener sets the four fields.
Item {
    id: screen

    required property videoItem video
    required property moduleItem module
    required property bool offlineOnly
    required property bool forceStream
    readonly property alias screenState: screenState

    VideoPlayerScreenState {
        id: screenState
        video: screen.video
        module: screen.module
        offlineOnly: screen.offlineOnly
        forceStream: screen.forceStream
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoView {
        id: videoView
        objectName: "videoView"
        anchors.fill: parent
        visible: !screenState.isLocked
        controller: screenState.videoController
    }

    Rectangle {
        objectName: "loadingLayer"
        anchors.fill: parent
        visible: screenState.isLoading && !screenState.isLocked
        color: "black"

        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Rectangle {
        objectName: "errorOverlay"
        anchors.fill: parent
        visible: screenState.hasError && !screenState.isLocked
        color: "black"

        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16

            Label {
                objectName: "errorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "white"
                text: screenState.errorMessage
            }

            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                onClicked: screenState.retry()
            }
        }
    }

    Rectangle {
        objectName: "lockedPanel"
        anchors.fill: parent
        visible: screenState.isLocked
        color: "#161B22"
    }
}
