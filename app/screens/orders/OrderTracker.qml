pragma ComponentBehavior: Bound
import QtQuick
import Velcarion
import QtQuick.Controls
import QtQuick.Layouts

// The order's four steps in one row, "Placed" to "Delivered", with a connector between each two:
// node k, and the connector in front of it, are reached when the order's step is at least k.
RowLayout {
    id: tracker

    required property int currentStep
    required property ScreenPalette colors

    readonly property var labels: ["Placed", "Processing", "Shipped", "Delivered"]
    readonly property color green: "#00C853"

    spacing: 0

    Repeater {
        model: 4

        delegate: RowLayout {
            id: step
            required property int index
            readonly property bool reached: tracker.currentStep >= index

            Layout.fillWidth: index > 0
            spacing: 0

            // The connector in front of the node.
            Rectangle {
                objectName: "connector" + step.index
                visible: step.index > 0
                property bool reached: step.reached
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 13
                implicitWidth: 16
                implicitHeight: 3
                radius: 1.5
                color: step.reached ? tracker.green
                                    : (tracker.colors.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12))
            }

            ColumnLayout {
                objectName: "stepNode" + step.index
                property bool reached: step.reached
                Layout.preferredWidth: 72
                spacing: 6

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 14
                    color: step.reached ? tracker.green
                                        : (tracker.colors.dark ? Qt.rgba(1, 1, 1, 0.24) : "#D0D7DE")
                    Label {
                        anchors.centerIn: parent
                        visible: step.reached
                        text: "check"
                        font.family: VelcarionApp.themeProvider.iconFamily
                        font.pixelSize: 18
                        color: "white"
                        Accessible.ignored: true
                    }
                }
                Label {
                    objectName: "stepLabel" + step.index
                    Layout.alignment: Qt.AlignHCenter
                    text: tracker.labels[step.index]
                    font.pixelSize: 12
                    font.bold: step.reached
                    // Unreached steps are faint; on the light palette faint black, as white would vanish.
                    color: step.reached ? tracker.colors.text
                                        : (tracker.colors.dark ? Qt.rgba(1, 1, 1, 0.38) : Qt.rgba(0, 0, 0, 0.38))
                }
            }
        }
    }
}
