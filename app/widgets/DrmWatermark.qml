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
    // A playing video draws frames anyway; the glide then moves with them instead of adding its own.
    property bool framePaced: false

    enabled: false

    readonly property alias overlayState: watermarkState

    DrmWatermarkState {
        id: watermarkState
        text: watermark.text
    }

    onWidthChanged: watermarkState.setAreaSize(width, height)
    onHeightChanged: watermarkState.setAreaSize(width, height)
    Component.onCompleted: watermarkState.setAreaSize(width, height)

    // The line and its shadow stand at the place the line is going to; they are drawn once into a
    // picture, and only that picture is seen, gliding there.
    Item {
        id: line
        objectName: watermark.namePrefix === "" ? "watermarkLine" : watermark.namePrefix + "WatermarkLine"
        x: watermarkState.left
        y: watermarkState.top
        width: Math.min(lineText.implicitWidth, Math.max(0, watermark.width - 16))
        height: lineText.implicitHeight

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

    // Room around the line for the shadow's offset and blur.
    readonly property int shadowRoom: 6

    ShaderEffectSource {
        id: linePicture
        sourceItem: line
        hideSource: true
        visible: false
        sourceRect: Qt.rect(-watermark.shadowRoom, -watermark.shadowRoom,
                            line.width + 2 * watermark.shadowRoom, line.height + 2 * watermark.shadowRoom)
    }

    GlidingPicture {
        objectName: watermark.namePrefix === "" ? "watermarkPicture" : watermark.namePrefix + "WatermarkPicture"
        anchors.fill: parent
        source: linePicture
        target: Qt.point(line.x - watermark.shadowRoom, line.y - watermark.shadowRoom)
        pictureSize: Qt.size(linePicture.sourceRect.width, linePicture.sourceRect.height)
        duration: 500
        framePaced: watermark.framePaced
    }
}
