pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The Store tab: the handbook and the course, each opening the web checkout in the browser.
Page {
    id: screen
    objectName: "shopScreen"

    ShopScreenState {
        id: shopState
        authProvider: VelcarionApp.authProvider
    }

    ScreenPalette {
        id: colors
        dark: VelcarionApp.themeProvider.isDark
    }

    background: Rectangle { color: colors.page }
    header: TabHeader {
        colors: colors
        title: "Velcarion Store"
        iconName: "storefront"
    }

    Flickable {
        id: flick
        objectName: "shopList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: list
            width: Math.min(flick.width - 40, 760)
            x: (flick.width - width) / 2
            y: 24
            spacing: 20

            Label {
                objectName: "shopSubtitle"
                Layout.fillWidth: true
                text: "Official Books & Comprehensive Trading Programs"
                color: colors.secondaryText
                font.pixelSize: 15
                wrapMode: Text.Wrap
            }

            ProductCard {
                objectName: "bookCard"
                tone: colors.amber
                picture: "qrc:/assets/product_images/velcarion-book.webp"
                pictureGround: colors.dark ? "#0B0B0C" : "#FFF6E5"
                iconName: "menu_book"
                badge: "OFFICIAL HANDBOOK • BESTSELLER"
                title: "Velcarion Equity Trading Handbook"
                description: "Comprehensive physical trading guide covering Price Action Secrets, Candlestick Formations, Support-Resistance, and Risk Management."
                points: ["Doorstep Delivery Across India", "Beginner to Advanced Hindi Content"]
                priceLabel: "Special Price"
                oldPrice: "₹999"
                price: "₹499"
                chip: "FREE DELIVERY"
                chipColor: colors.accent

                StoreButton {
                    objectName: "bookBuyButton"
                    Layout.fillWidth: true
                    text: "Order Book Now (Razorpay Checkout)"
                    iconName: "payment"
                    fill: colors.darkAmber
                    onClicked: shopState.buy(ShopScreenState.Book)
                }
            }

            ProductCard {
                objectName: "courseCard"
                tone: colors.accent
                picture: "qrc:/assets/product_images/velcarion-masterclass.webp"
                pictureGround: colors.dark ? "#0B2416" : "#E8F8EE"
                iconName: "school"
                badge: "STUDENT ACCESS • 75+ LECTURES"
                title: "Full Equity Trading Program"
                points: ["Available for Registered Students"]
                priceLabel: "2-Year Masterclass Access"
                oldPrice: "₹9,999"
                price: "₹2,999"
                chip: "70% OFF"
                chipColor: colors.amber

                StoreButton {
                    objectName: "courseBuyButton"
                    Layout.fillWidth: true
                    text: "Enroll Masterclass Now (Razorpay Checkout)"
                    iconName: "security"
                    fill: colors.accent
                    onClicked: shopState.buy(ShopScreenState.Course)
                }
                StoreButton {
                    objectName: "bundleBuyButton"
                    Layout.fillWidth: true
                    text: "Buy Program + Handbook Bundle (₹3,499)"
                    iconName: "card_membership"
                    outlined: true
                    fill: colors.accent
                    onClicked: shopState.buy(ShopScreenState.Bundle)
                }
            }
        }
    }

    component ProductCard: Item {
        id: card
        property color tone
        property url picture
        property color pictureGround
        property string iconName
        property string badge
        property string title
        property string description
        property list<string> points
        property string priceLabel
        property string oldPrice
        property string price
        property string chip
        property color chipColor
        default property alias actions: actionColumn.data

        Layout.fillWidth: true
        implicitHeight: body.implicitHeight

        CardShadow {
            card: cardFrame
            cardRadius: cardFrame.radius
            dark: colors.dark
        }

        Rectangle {
            id: cardFrame
            anchors.fill: parent
            radius: 12
            color: colors.card
            border.color: colors.outline
            border.width: 1
            clip: true

            ColumnLayout {
                id: body
                width: parent.width
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 200
                    color: card.pictureGround
                    radius: 12
                    Image {
                        anchors.fill: parent
                        anchors.margins: 12
                        source: card.picture
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        sourceSize.height: 400
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: bandColumn.implicitHeight + 28
                    color: colors.tint(card.tone, 0.08)
                    ColumnLayout {
                        id: bandColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 16
                        spacing: 8
                        RowLayout {
                            spacing: 8
                            MaterialIcon { name: card.iconName; size: 20; color: card.tone }
                            Rectangle {
                                implicitWidth: badgeText.implicitWidth + 14
                                implicitHeight: badgeText.implicitHeight + 6
                                radius: 6
                                color: colors.tint(card.tone, 0.18)
                                Label {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: card.badge
                                    color: card.tone
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.title
                            color: colors.text
                            font.pixelSize: 20
                            font.bold: true
                            wrapMode: Text.Wrap
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 12

                    Label {
                        Layout.fillWidth: true
                        visible: card.description !== ""
                        text: card.description
                        color: colors.secondaryText
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: card.points
                        delegate: RowLayout {
                            required property string modelData
                            spacing: 8
                            MaterialIcon { name: "check_circle"; size: 18; color: colors.accent }
                            Label {
                                text: parent.modelData
                                color: colors.text
                                font.pixelSize: 14
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: priceRow.implicitHeight + 24
                        radius: 10
                        color: colors.tint(card.tone, 0.08)
                        border.color: colors.tint(card.tone, 0.6)
                        RowLayout {
                            id: priceRow
                            anchors.fill: parent
                            anchors.margins: 12
                            ColumnLayout {
                                spacing: 2
                                Label {
                                    text: card.priceLabel
                                    color: colors.secondaryText
                                    font.pixelSize: 12
                                }
                                RowLayout {
                                    spacing: 10
                                    Label {
                                        text: card.oldPrice
                                        color: colors.tertiaryText
                                        font.strikeout: true
                                        font.pixelSize: 15
                                    }
                                    Label {
                                        text: card.price
                                        color: card.tone
                                        font.pixelSize: 28
                                        font.bold: true
                                    }
                                }
                            }
                            Item { Layout.fillWidth: true }
                            Rectangle {
                                implicitWidth: chipText.implicitWidth + 16
                                implicitHeight: chipText.implicitHeight + 8
                                radius: height / 2
                                color: colors.tint(card.chipColor, 0.18)
                                Label {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: card.chip
                                    color: card.chipColor
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        id: actionColumn
                        Layout.fillWidth: true
                        spacing: 10
                    }
                }
            }
        }
    }

    component StoreButton: AbstractButton {
        id: button
        property string iconName
        property color fill
        property bool outlined: false

        // Long labels wrap to a second line instead of being cut at narrow widths.
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
        Accessible.name: text
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        background: Rectangle {
            radius: 10
            color: button.outlined ? (button.pressed ? colors.tint(button.fill, 0.12) : "transparent")
                                   : (button.pressed ? Qt.darker(button.fill, 1.15) : button.fill)
            border.color: button.fill
            border.width: button.outlined ? 1.5 : 0
        }
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            MaterialIcon {
                name: button.iconName
                size: 20
                color: button.outlined ? button.fill : "white"
            }
            Label {
                objectName: button.objectName + "Label"
                // Beside the 20 px icon and the row's 8 px spacing.
                Layout.maximumWidth: button.availableWidth - 28
                text: button.text
                color: button.outlined ? button.fill : "white"
                font.bold: true
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { Layout.fillWidth: true }
        }
    }
}
