import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The enrolment prompt above a course list: an outlined card with (optionally) the course picture,
// a lock badge, a heading, an optional paragraph and the buttons "Enroll Now" and "Refresh" sharing
// the width 3 to 2.
Item {
    id: banner

    required property ScreenPalette colors
    property color accent: colors.accent
    property bool showPicture: true
    property string badgeText: "COURSE ENROLLMENT REQUIRED"
    property string heading
    property string paragraph
    // A soft shadow under the card.
    property bool shadowed: false

    signal enrollClicked()
    signal refreshClicked()

    implicitHeight: content.implicitHeight

    CardShadow {
        objectName: "bannerShadow"
        card: cardFrame
        cardRadius: cardFrame.radius
        dark: banner.colors.dark
        visible: banner.shadowed
    }

    Rectangle {
        id: cardFrame
        anchors.fill: parent
        radius: 16
        color: banner.colors.card
        border.color: banner.colors.tint(banner.accent, 0.5)
        border.width: 1
        clip: true

        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0

            Rectangle {
                objectName: "bannerPicture"
                visible: banner.showPicture
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                radius: cardFrame.radius
                color: banner.colors.tint(banner.accent, 0.10)
                Image {
                    anchors.fill: parent
                    anchors.margins: 1
                    source: "qrc:/assets/product_images/velcarion-masterclass.webp"
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    sourceSize.height: 300
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 10

                Rectangle {
                    Layout.alignment: Qt.AlignLeft
                    implicitWidth: badgeRow.implicitWidth + 20
                    implicitHeight: badgeRow.implicitHeight + 8
                    radius: height / 2
                    color: banner.colors.tint(banner.accent, 0.15)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon { name: "lock"; size: 14; color: banner.accent }
                        Label {
                            objectName: "bannerBadge"
                            text: banner.badgeText
                            color: banner.accent
                            font.pixelSize: 11
                            font.bold: true
                            font.letterSpacing: 0.5
                        }
                    }
                }
                Label {
                    objectName: "bannerHeading"
                    Layout.fillWidth: true
                    text: banner.heading
                    color: banner.colors.text
                    font.pixelSize: 17
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
                Label {
                    objectName: "bannerParagraph"
                    Layout.fillWidth: true
                    visible: banner.paragraph !== ""
                    text: banner.paragraph
                    color: banner.colors.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 10
                    Button {
                        objectName: "bannerEnrollButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 3
                        text: "Enroll Now"
                        icon.source: ""
                        highlighted: true
                        Material.accent: banner.accent
                        Material.foreground: "white"
                        contentItem: IconLabel { iconName: "school"; text: "Enroll Now"; color: "white" }
                        onClicked: banner.enrollClicked()
                    }
                    Button {
                        objectName: "bannerRefreshButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        text: "Refresh"
                        flat: true
                        background: Rectangle {
                            implicitHeight: 40
                            radius: 6
                            color: "transparent"
                            border.color: banner.accent
                            border.width: 1
                        }
                        contentItem: IconLabel { iconName: "refresh"; text: "Refresh"; color: banner.accent }
                        onClicked: banner.refreshClicked()
                    }
                }
            }
        }
    }
}
