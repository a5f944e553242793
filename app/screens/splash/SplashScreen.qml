pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velcarion

// The first page: logo with a green glow, the product word and a turning indicator, fading in
// once over 1 s. Always on the dark page colour, whatever the theme. Its state runs the start
// sequence; should that fail, the indicator gives way to what failed and "Retry".
Page {
    id: splash
    objectName: "splashScreen"

    readonly property color pageColor: "#0D1117"
    readonly property color accentGreen: "#00C853"

    background: Rectangle { color: splash.pageColor }

    SplashScreenState {
        id: splashState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        downloadManager: VelcarionApp.downloadManager
        paymentConfirmations: VelcarionApp.paymentConfirmations
    }

    Column {
        id: content
        objectName: "splashContent"
        anchors.centerIn: parent
        spacing: 28

        // Starts at 0 with the page: the animation's from value is the initial opacity.
        NumberAnimation on opacity {
            objectName: "splashFade"
            from: 0
            to: 1
            duration: 1000
            // ease-in: a cubic curve that starts slowly
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
        }

        Item {
            id: logoBox
            width: 120
            height: 120
            anchors.horizontalCenter: parent.horizontalCenter

            Image {
                id: logo
                objectName: "splashLogo"
                anchors.fill: parent
                source: "qrc:/assets/app_icon_hd.png"
                sourceSize.width: 240
                sourceSize.height: 240
                fillMode: Image.PreserveAspectCrop
                smooth: true
                mipmap: true
                // Decoded off the UI thread: the content fades in from nothing, so the first frame
                // need not wait for it.
                asynchronous: true
            }

            // Rounded corners without an effect pass (the first frame loads no effect module): the
            // page is always this dark colour, so a ring of it hides the square's corners.
            Rectangle {
                readonly property int reach: 12 // beyond the corners of a 28 px radius
                anchors.fill: parent
                anchors.margins: -reach
                radius: 28 + reach
                color: "transparent"
                border.color: splash.pageColor
                border.width: reach
            }

            // The soft green glow: thin rings fading out over 24 px around the rounded logo.
            Repeater {
                model: 12
                Rectangle {
                    required property int index
                    readonly property int offset: 2 + index * 2
                    anchors.fill: parent
                    anchors.margins: -offset
                    radius: 28 + offset
                    color: "transparent"
                    border.width: 2
                    border.color: Qt.rgba(0, 0.784, 0.325, 0.24 * Math.pow(1 - (offset - 2) / 24, 1.5))
                }
            }
        }

        Label {
            objectName: "splashTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "VELCARION"
            color: "white"
            font.pixelSize: 28
            font.bold: true
            font.letterSpacing: 6
        }

        BusyIndicator {
            objectName: "splashIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            visible: !splashState.failed
            running: visible
            Material.accent: splash.accentGreen
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: splashState.failed
            spacing: 16

            Label {
                objectName: "splashFailureText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, splash.width - 48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Velcarion could not start: " + splashState.failureText
                color: "#FF8A80"
                font.pixelSize: 14
            }
            Button {
                objectName: "splashRetryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                highlighted: true
                Material.accent: splash.accentGreen
                onClicked: splashState.retry()
            }
        }
    }
}
