pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velcarion

// One order: its name and status chip, the order line, and (expanded at the start; the header
// toggles it) the courier box, the four-step tracker and the shipping address.
Rectangle {
    id: tile

    required property orderModel order
    required property int index
    required property ScreenPalette colors
    required property OrdersScreenState screenState

    property bool expanded: true
    readonly property orderStatusChip chip: screenState.statusChip(order.orderStatus)
    readonly property color blue: "#3B82F6"

    objectName: "orderTile" + index
    implicitHeight: content.implicitHeight + 2
    radius: 12
    color: colors.card
    border.color: colors.outline
    border.width: 1

    ColumnLayout {
        id: content
        x: 1
        y: 1
        width: parent.width - 2
        spacing: 0

        // The header: tapping it (or Space/Enter on it) folds the rest.
        AbstractButton {
            id: headerButton
            objectName: "orderHeader"
            Layout.fillWidth: true
            focusPolicy: Qt.StrongFocus
            padding: 16
            Accessible.role: Accessible.Button
            Accessible.name: tile.order.product.name + ", " + tile.chip.text
            Accessible.description: tile.expanded ? "Collapse" : "Expand"
            onClicked: tile.expanded = !tile.expanded
            Keys.onReturnPressed: tile.expanded = !tile.expanded

            background: Rectangle {
                radius: tile.radius
                color: tile.colors.text
                opacity: headerButton.visualFocus ? 0.06 : (headerButton.hovered ? 0.03 : 0)
            }

            implicitHeight: headerColumn.implicitHeight + topPadding + bottomPadding

            ColumnLayout {
                id: headerColumn
                x: headerButton.leftPadding
                y: headerButton.topPadding
                width: headerButton.availableWidth
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "productName"
                        Layout.fillWidth: true
                        text: tile.order.product.name
                        color: tile.colors.text
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    // The status chip.
                    Rectangle {
                        objectName: "statusChip"
                        implicitWidth: chipRow.implicitWidth + 16
                        implicitHeight: chipRow.implicitHeight + 8
                        radius: 12
                        color: Qt.alpha(tile.chip.color, 0.15)
                        border.color: Qt.alpha(tile.chip.color, 0.3)
                        border.width: 1
                        RowLayout {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            Label {
                                objectName: "statusIcon"
                                text: tile.chip.icon
                                font.family: VelcarionApp.themeProvider.iconFamily
                                font.pixelSize: 14
                                color: tile.chip.color
                                Accessible.ignored: true
                            }
                            Label {
                                objectName: "statusText"
                                text: tile.chip.text
                                color: tile.chip.color
                                font.pixelSize: 12
                                font.bold: true
                            }
                        }
                    }
                    Label {
                        text: tile.expanded ? "expand_less" : "expand_more"
                        font.family: VelcarionApp.themeProvider.iconFamily
                        font.pixelSize: 22
                        color: tile.colors.secondaryText
                        Accessible.ignored: true
                    }
                }
                Label {
                    objectName: "orderSubtitle"
                    Layout.fillWidth: true
                    text: tile.screenState.orderSubtitle(tile.order)
                    color: tile.colors.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }

        ColumnLayout {
            objectName: "orderDetails"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            visible: tile.expanded
            spacing: 16

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: tile.colors.outline
            }

            // The courier hand-over.
            Rectangle {
                objectName: "shipmentBox"
                Layout.fillWidth: true
                visible: tile.order.hasShipment
                implicitHeight: shipmentColumn.implicitHeight + 24
                radius: 8
                color: Qt.alpha(tile.blue, 0.08)
                border.color: Qt.alpha(tile.blue, 0.3)
                border.width: 1

                ColumnLayout {
                    id: shipmentColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    RowLayout {
                        spacing: 6
                        Label {
                            text: "local_shipping"
                            font.family: VelcarionApp.themeProvider.iconFamily
                            font.pixelSize: 18
                            color: tile.blue
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "shipmentHeading"
                            text: "Live Courier Tracking"
                            color: tile.blue
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                    Label {
                        objectName: "courierLine"
                        Layout.fillWidth: true
                        text: "Courier: " + tile.order.shipment.courierName
                        color: tile.colors.text
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "trackingLine"
                        Layout.fillWidth: true
                        visible: tile.order.shipment.hasTrackingNumber
                        text: "AWB Tracking Number: " + tile.order.shipment.trackingNumber
                        color: tile.colors.text
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "deliveryLine"
                        Layout.fillWidth: true
                        visible: tile.order.shipment.hasEstimatedDelivery
                        text: "Expected Delivery: " + tile.order.shipment.estimatedDelivery
                        color: tile.colors.accent
                        font.pixelSize: 13
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The four-step tracker.
            OrderTracker {
                objectName: "tracker"
                Layout.fillWidth: true
                currentStep: tile.order.currentStep
                colors: tile.colors
            }

            // The shipping address.
            Rectangle {
                objectName: "addressBox"
                Layout.fillWidth: true
                implicitHeight: addressColumn.implicitHeight + 24
                radius: 8
                color: tile.colors.tint(tile.colors.text, 0.04)

                ColumnLayout {
                    id: addressColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    Label {
                        objectName: "addressHeading"
                        text: "Shipping Address"
                        color: tile.colors.text
                        font.pixelSize: 14
                        font.bold: true
                    }
                    Label {
                        objectName: "addressText"
                        Layout.fillWidth: true
                        text: tile.order.address.formattedAddress
                        color: tile.colors.secondaryText
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "contactLine"
                        visible: tile.order.address.mobile !== ""
                        text: "Contact: " + tile.order.address.mobile
                        color: tile.colors.secondaryText
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
