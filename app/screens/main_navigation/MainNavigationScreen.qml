pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The frame of a signed-in student: the five tabs, only the selected one built; a side rail at
// 768 px and wider, a bottom bar below. A back request (Escape, Alt+Left, the mouse's back button)
// returns to Home first, then asks before closing the application.
Page {
    id: screen
    objectName: "mainNavigationScreen"

    readonly property bool wide: width >= navState.wideLayoutMinWidth
    readonly property alias navigationState: navState
    readonly property alias tabContent: tabLoader

    MainNavigationScreenState {
        id: navState
        authProvider: VelcarionApp.authProvider
        themeProvider: VelcarionApp.themeProvider
        onExitConfirmationRequested: exitDialog.open()
    }

    MainNavigationTabs {
        id: tabs
        navigation: navState
    }

    ScreenPalette {
        id: colors
        dark: VelcarionApp.themeProvider.isDark
    }

    background: Rectangle { color: colors.page }

    // A shortcut comes before the focused item: in a text field a back request leaves the field
    // (the field stays, with its text), it does not take the tab away under the typing student.
    Shortcut {
        sequences: ["Escape", "Alt+Left"]
        enabled: (!screen.StackView.view || screen.StackView.status === StackView.Active) && !exitDialog.opened
        onActivated: {
            const focused = screen.Window.activeFocusItem
            if (focused instanceof TextInput || focused instanceof TextEdit)
                focused.focus = false
            else
                navState.handleBack()
        }
    }

    SideRail {
        id: rail
        objectName: "sideRail"
        visible: screen.wide
        width: 240
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    Loader {
        id: tabLoader
        objectName: "tabContent"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.left: screen.wide ? rail.right : parent.left
        anchors.bottom: screen.wide ? parent.bottom : bottomBar.top
        sourceComponent: tabs.pages[navState.selectedIndex]
    }

    BottomBar {
        id: bottomBar
        objectName: "bottomBar"
        visible: !screen.wide
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // The mouse's back button anywhere on the frame; other buttons pass through.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.BackButton
        enabled: (!screen.StackView.view || screen.StackView.status === StackView.Active) && !exitDialog.opened
        onClicked: navState.handleBack()
    }

    ExitDialog {
        id: exitDialog
        colors: colors
        onClosed: navState.exitDialogAnswered(result)
    }

    component SideRail: Rectangle {
        id: railRoot
        color: colors.card

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: colors.outline
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.rightMargin: 1
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 12
                Image {
                    source: "qrc:/assets/app_icon_hd.png"
                    sourceSize.width: 80
                    sourceSize.height: 80
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    fillMode: Image.PreserveAspectCrop
                    layer.enabled: true
                    layer.smooth: true
                }
                ColumnLayout {
                    spacing: 4
                    Label {
                        objectName: "railProductName"
                        text: "Velcarion"
                        color: colors.text
                        font.bold: true
                        font.pixelSize: 18
                    }
                    Rectangle {
                        implicitWidth: badgeLabel.implicitWidth + 12
                        implicitHeight: badgeLabel.implicitHeight + 4
                        radius: 6
                        color: colors.tint(colors.accent, 0.15)
                        Label {
                            id: badgeLabel
                            objectName: "railBadge"
                            anchors.centerIn: parent
                            text: navState.badgeText
                            color: colors.accent
                            font.pixelSize: 11
                            font.bold: true
                        }
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: colors.outline }

            ListView {
                id: railList
                objectName: "railTiles"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                clip: true
                spacing: 4
                model: navState.navItems
                delegate: RailTile {}
            }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: colors.outline }

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 10

                Rectangle {
                    implicitWidth: 38
                    implicitHeight: 38
                    radius: 19
                    color: colors.tint(colors.accent, 0.15)
                    Label {
                        objectName: "railAvatarLetter"
                        anchors.centerIn: parent
                        text: navState.avatarLetter
                        color: colors.accent
                        font.bold: true
                        font.pixelSize: 16
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "railUserName"
                        Layout.fillWidth: true
                        text: navState.userName
                        color: colors.text
                        font.bold: true
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        objectName: "railUserEmail"
                        Layout.fillWidth: true
                        text: navState.userEmail
                        color: colors.secondaryText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                ToolButton {
                    id: themeButton
                    objectName: "railThemeButton"
                    readonly property string tip: colors.dark ? "Light Theme" : "Dark Theme"
                    Accessible.name: tip
                    ToolTip.visible: hovered
                    ToolTip.text: tip
                    onClicked: navState.toggleTheme()
                    contentItem: MaterialIcon {
                        name: colors.dark ? "light_mode" : "dark_mode"
                        size: 22
                        color: colors.secondaryText
                    }
                }
            }
        }
    }

    component RailTile: ItemDelegate {
        id: tile
        required property int index
        required property string label
        required property string iconName
        required property string selectedIconName
        readonly property bool selected: index === navState.selectedIndex

        objectName: "railTile" + index
        width: ListView.view ? ListView.view.width : 0
        height: 48
        leftPadding: 24
        rightPadding: 24
        text: label
        Accessible.name: label
        onClicked: navState.selectedIndex = index

        background: Item {
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                radius: 10
                color: tile.selected ? colors.tint(colors.accent, 0.12)
                                     : (tile.hovered ? colors.tint(colors.text, 0.05) : "transparent")
                border.width: 1
                border.color: tile.selected ? colors.tint(colors.accent, 0.5) : "transparent"
                Behavior on color { ColorAnimation { duration: 180 } }
                Behavior on border.color { ColorAnimation { duration: 180 } }
            }
        }
        contentItem: RowLayout {
            spacing: 14
            MaterialIcon {
                name: tile.selected ? tile.selectedIconName : tile.iconName
                size: 22
                color: tile.selected ? colors.accent : colors.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: tile.label
                color: tile.selected ? colors.accent : colors.secondaryText
                font.bold: tile.selected
                font.weight: tile.selected ? Font.Bold : Font.Medium
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            Rectangle {
                visible: tile.selected
                implicitWidth: 6
                implicitHeight: 6
                radius: 3
                color: colors.accent
            }
        }
    }

    component BottomBar: Rectangle {
        implicitHeight: 64
        color: colors.card

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: colors.outline
        }

        Row {
            anchors.fill: parent
            anchors.topMargin: 1
            Repeater {
                model: navState.navItems
                delegate: BottomEntry {}
            }
        }
    }

    component BottomEntry: AbstractButton {
        id: entry
        required property int index
        required property string label
        required property string iconName
        required property string selectedIconName
        readonly property bool selected: index === navState.selectedIndex

        objectName: "bottomEntry" + index
        width: parent ? parent.width / 5 : 0
        height: parent ? parent.height : 0
        text: label
        Accessible.name: label
        onClicked: navState.selectedIndex = index

        background: Rectangle {
            color: entry.hovered ? colors.tint(colors.text, 0.04) : "transparent"
        }
        contentItem: Column {
            spacing: 2
            topPadding: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 30
                radius: 15
                color: entry.selected ? colors.tint(colors.accent, 0.15) : "transparent"
                MaterialIcon {
                    anchors.centerIn: parent
                    name: entry.selected ? entry.selectedIconName : entry.iconName
                    size: 22
                    color: entry.selected ? colors.accent : colors.secondaryText
                }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: entry.label
                color: entry.selected ? colors.accent : colors.secondaryText
                font.pixelSize: 12
                font.bold: entry.selected
            }
        }
    }
}
