pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The student's orders with their status, tracker, courier and address. The page draws
// OrderProvider's current list; OrdersScreenState starts the loads.
Page {
    id: page
    objectName: "ordersScreen"

    readonly property alias screenState: screenState
    readonly property OrderProvider orders: VelcarionApp.orderProvider
    // Which body shows, in this order of precedence: "loading", "empty", "list".
    readonly property string body: orders.isLoading ? "loading" : (orderList.count === 0 ? "empty" : "list")

    ScreenPalette {
        id: pagePalette
        dark: VelcarionApp.themeProvider.isDark
    }

    OrdersScreenState {
        id: screenState
        orderProvider: VelcarionApp.orderProvider
    }

    background: Rectangle {
        color: pagePalette.page
    }

    PageBackActions {
        onBack: VelcarionApp.navigator.pop()
    }

    // F5 / Ctrl+R: the keyboard's pull to refresh.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: page.body === "list"
        onActivated: screenState.refresh()
    }

    header: PageTopBar {
        title: "My Orders & Tracking"
        colors: pagePalette
        onBack: VelcarionApp.navigator.pop()

        ToolButton {
            objectName: "refreshButton"
            visible: page.body === "list"
            text: "refresh"
            font.family: VelcarionApp.themeProvider.iconFamily
            font.pixelSize: 24
            Accessible.name: "Refresh orders"
            ToolTip.visible: hovered
            ToolTip.text: "Refresh"
            ToolTip.delay: 600
            onClicked: screenState.refresh()
        }
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: page.body === "loading"
        running: visible
        Material.accent: pagePalette.accent
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: page.body === "empty"
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "inventory_2"
            font.family: VelcarionApp.themeProvider.iconFamily
            font.pixelSize: 80
            color: pagePalette.secondaryText
            Accessible.ignored: true
        }
        Label {
            objectName: "emptyHeading"
            Layout.alignment: Qt.AlignHCenter
            text: "No Orders Found"
            color: pagePalette.text
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            objectName: "emptyText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Your course and book purchases will appear here along with live shipment delivery tracking."
            color: pagePalette.secondaryText
            font.pixelSize: 14
        }
    }

    ListView {
        id: orderList
        objectName: "orderList"
        anchors.fill: parent
        visible: page.body === "list"
        model: page.orders.orderModel
        spacing: 12
        topMargin: 16
        bottomMargin: 16
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar {}

        // Pulling the list down past its top and letting go reloads it.
        readonly property real pullDistance: Math.max(0, originY - topMargin - contentY)
        readonly property real pullThreshold: 72
        onDragEnded: {
            if (pullDistance >= pullThreshold)
                screenState.refresh()
        }

        delegate: OrderTile {
            width: Math.min(orderList.width - 32, 720)
            x: (orderList.width - width) / 2
            colors: pagePalette
            screenState: screenState
        }
    }

    // The pull indicator, in the space the pulled list leaves at the top.
    Label {
        objectName: "pullIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, orderList.pullDistance - height) / 2 + 8
        visible: orderList.visible && orderList.pullDistance > 4
        text: "refresh"
        font.family: VelcarionApp.themeProvider.iconFamily
        font.pixelSize: 28
        color: pagePalette.accent
        rotation: Math.min(1, orderList.pullDistance / orderList.pullThreshold) * 270
        opacity: Math.min(1, orderList.pullDistance / orderList.pullThreshold)
        Accessible.ignored: true
    }
}
