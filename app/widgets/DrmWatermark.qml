import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velcarion

// The signed-in student's account text over the whole video picture, moving to a new random place
// every 3 s (gliding there over 500 ms). It takes no pointer input: every click reaches the
// controls beneath it.
Item {
    id: watermark

    required property string text
    property string namePrefix: ""

    enabled: false

    readonly property alias overlayState: watermarkState

    DrmWatermarkState {
        id: watermarkState
        text: watermark.text
    }

    onWidthChanged: watermarkState.setAreaSize(width, height)
    onHeightChanged: watermarkState.setAreaSize(width, height)
    Component.onCompleted: watermarkState.setAreaSize(width, height)

    // The line and its shadow move together; both are drawn once and only moved afterwards.
    Item {
        id: line
        objectName: watermark.namePrefix === "" ? "watermarkLine" : watermark.namePrefix + "WatermarkLine"
        x: watermarkState.left
        y: watermarkState.top
        width: Math.min(lineText.implicitWidth, Math.max(0, watermark.width - 16))
        height: lineText.implicitHeight

        Behavior on x { NumberAnimation { duration: 500; easing.type: Easing.InOutCubic } }
        Behavior on y { NumberAnimation { duration: 500; easing.type: Easing.InOutCubic } }

        Label {
            x: 1
            y: 1
            width: parent.width
            elide: Text.ElideRight
            text: lineText.text
            font: lineText.font
            color: Qt.rgba(0, 0, 0, 0.7)
            layer.enabled: true
            layer.effect: GaussianBlur {
                radius: 3
                samples: 7
            }
        }

        Label {
            id: lineText
            objectName: watermark.namePrefix === "" ? "watermarkText" : watermark.namePrefix + "WatermarkText"
            width: parent.width
            elide: Text.ElideRight
            text: watermarkState.displayText
            color: Qt.rgba(1, 1, 1, 0.38)
            font.pixelSize: 22
            font.weight: Font.Bold
            font.letterSpacing: 0.8
        }
    }
}
