import QtQuick
import QtQuick.Shapes

// A thin circular progress indicator: an arc for value (0 to 1), or a turning quarter arc while
// indeterminate.
Item {
    id: ring

    property real value: 0
    property bool indeterminate: false
    property bool running: true
    property color color: "#00C853"
    property color trackColor: "transparent"
    property real lineWidth: 3

    Shape {
        anchors.fill: parent

        ShapePath {
            fillColor: "transparent"
            strokeColor: ring.trackColor
            strokeWidth: ring.lineWidth
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.lineWidth
                radiusY: ring.height / 2 - ring.lineWidth
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: ring.color
            strokeWidth: ring.lineWidth
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.lineWidth
                radiusY: ring.height / 2 - ring.lineWidth
                startAngle: -90
                sweepAngle: ring.indeterminate ? 0 : 360 * Math.max(0, Math.min(1, ring.value))
            }
        }
    }

    Shape {
        anchors.fill: parent
        visible: ring.indeterminate

        ShapePath {
            fillColor: "transparent"
            strokeColor: ring.color
            strokeWidth: ring.lineWidth
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.lineWidth
                radiusY: ring.height / 2 - ring.lineWidth
                startAngle: -90
                sweepAngle: 90
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: ring.indeterminate && ring.running && ring.visible
        }
    }
}
