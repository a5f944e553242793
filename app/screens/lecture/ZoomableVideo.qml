import QtQuick
import Velcarion

// The video picture inside a pan-and-zoom viewer: Ctrl + wheel or a touchpad pinch zooms between
// 0.8 and 2.5 times, a drag pans a zoomed picture. The view is only scaled and moved, so the video
// output keeps copying frames straight into the window (it maps them through the item's transform).
Item {
    id: viewer

    required property VideoController controller
    readonly property alias view: videoView
    readonly property real minimumScale: 0.8
    readonly property real maximumScale: 2.5

    function clampPosition() {
        const spareX = Math.max(0, (videoView.scale - 1) * width / 2)
        const spareY = Math.max(0, (videoView.scale - 1) * height / 2)
        videoView.x = Math.max(-spareX, Math.min(spareX, videoView.x))
        videoView.y = Math.max(-spareY, Math.min(spareY, videoView.y))
    }

    function zoomBy(factor) {
        videoView.scale = Math.max(minimumScale, Math.min(maximumScale, videoView.scale * factor))
        clampPosition()
    }

    function resetZoom() {
        videoView.scale = 1
        videoView.x = 0
        videoView.y = 0
    }

    clip: true
    onWidthChanged: clampPosition()
    onHeightChanged: clampPosition()

    VideoView {
        id: videoView
        objectName: "videoView"
        width: viewer.width
        height: viewer.height
        controller: viewer.controller
        transformOrigin: Item.Center
    }

    WheelHandler {
        objectName: "zoomWheel"
        acceptedModifiers: Qt.ControlModifier
        onWheel: (event) => viewer.zoomBy(Math.pow(1.0015, event.angleDelta.y))
    }

    PinchHandler {
        target: null
        property real startScale: 1
        onActiveChanged: if (active) startScale = videoView.scale
        onActiveScaleChanged: {
            videoView.scale = Math.max(viewer.minimumScale, Math.min(viewer.maximumScale, startScale * activeScale))
            viewer.clampPosition()
        }
    }

    DragHandler {
        objectName: "panDrag"
        target: null
        enabled: videoView.scale > 1
        property point start
        onActiveChanged: if (active) start = Qt.point(videoView.x, videoView.y)
        onTranslationChanged: {
            videoView.x = start.x + translation.x
            videoView.y = start.y + translation.y
            viewer.clampPosition()
        }
    }
}
