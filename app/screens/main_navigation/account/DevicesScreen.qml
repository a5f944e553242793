pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Velcarion

// The Account tab: profile, licence and validity, settings, links, sign-out and the version line.
Page {
    id: screen
    objectName: "devicesScreen"

    DevicesScreenState {
        id: accountState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        themeProvider: VelcarionApp.themeProvider
    }

    ScreenPalette {
        id: colors
        dark: VelcarionApp.themeProvider.isDark
    }

    background: Rectangle { color: colors.page }
    header: TabHeader {
        colors: colors
        title: "Account & Security"
        iconName: "person"
    }

    Flickable {
        id: flick
        objectName: "accountList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: list
            width: Math.min(flick.width - 40, 720)
            x: (flick.width - width) / 2
            y: 24
            spacing: 16

            // Profile.
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 16

                    Rectangle {
                        id: avatar
                        objectName: "profileAvatar"
                        implicitWidth: 64
                        implicitHeight: 64
                        radius: 32
                        color: colors.accent
                        readonly property bool showsPicture: picture.status === Image.Ready

                        Label {
                            objectName: "profileInitial"
                            anchors.centerIn: parent
                            visible: !avatar.showsPicture
                            text: accountState.initial
                            color: "white"
                            font.pixelSize: 26
                            font.bold: true
                        }
                        Image {
                            id: picture
                            objectName: "profilePicture"
                            anchors.fill: parent
                            visible: avatar.showsPicture
                            source: accountState.pictureUrl
                            sourceSize.width: 128
                            sourceSize.height: 128
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: false
                            layer.enabled: true
                            layer.effect: OpacityMask {
                                maskSource: Rectangle {
                                    width: picture.width
                                    height: picture.height
                                    radius: width / 2
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Label {
                            objectName: "profileName"
                            Layout.fillWidth: true
                            text: accountState.nameLine
                            color: colors.text
                            font.pixelSize: 18
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "profileEmail"
                            Layout.fillWidth: true
                            text: accountState.emailLine
                            color: colors.secondaryText
                            font.pixelSize: 14
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "profileMobile"
                            visible: accountState.hasMobile
                            text: accountState.mobileLine
                            color: colors.tertiaryText
                            font.pixelSize: 12
                        }
                    }
                }
            }

            // Licence and validity.
            Card {
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        MaterialIcon { name: "verified"; size: 20; color: colors.accent }
                        Label {
                            text: "License & Validity"
                            color: colors.text
                            font.pixelSize: 16
                            font.bold: true
                        }
                    }
                    ValueRow {
                        label: "Masterclass Access:"
                        valueName: "courseAccessValue"
                        value: accountState.courseAccessActive ? "Active" : "Not Subscribed"
                        valueColor: accountState.courseAccessActive ? colors.accent : colors.error
                    }
                    ValueRow {
                        label: "Offline Downloads:"
                        valueName: "offlineAccessValue"
                        value: accountState.offlineUnlocked ? "Unlocked" : "Locked"
                        valueColor: accountState.offlineUnlocked ? colors.accent : colors.warning
                    }
                    ValueRow {
                        objectName: "expiryRow"
                        visible: accountState.hasExpiryRow
                        label: "Course Expiry:"
                        valueName: "expiryValue"
                        value: accountState.expiryText
                        valueColor: colors.text
                    }
                }
            }

            // Settings.
            Card {
                SwitchDelegate {
                    id: darkModeSwitch
                    objectName: "darkModeSwitch"
                    Layout.fillWidth: true
                    checked: colors.dark
                    text: "Dark Mode"
                    Accessible.name: text
                    // The holder flips the mode; the binding then moves the switch.
                    onToggled: {
                        checked = Qt.binding(() => colors.dark)
                        accountState.toggleTheme()
                    }
                    contentItem: TileText {
                        iconName: colors.dark ? "dark_mode" : "light_mode"
                        iconColor: colors.accent
                        title: darkModeSwitch.text
                        subtitle: colors.dark ? "Dark theme enabled" : "Light theme enabled"
                        rightInset: darkModeSwitch.indicator.width + 8
                    }
                }
                Divider {}
                LinkTile {
                    objectName: "downloadedLecturesTile"
                    iconName: "offline_pin"
                    iconColor: colors.accent
                    title: "Downloaded Lectures"
                    subtitle: "Lectures saved on this computer for offline viewing"
                    onClicked: accountState.openDownloadedLectures()
                }
            }

            // Links.
            Card {
                LinkTile {
                    objectName: "supportTile"
                    iconName: "support_agent"
                    iconColor: colors.info
                    title: "Help & Student Support"
                    subtitle: accountState.supportSubtitle
                    trailingIcon: "open_in_new"
                    onClicked: accountState.openSupport()
                }
                Divider {}
                LinkTile {
                    objectName: "updatesTile"
                    iconName: "system_update"
                    iconColor: colors.accent
                    title: "Check for Updates"
                    subtitle: accountState.updatesSubtitle
                    onClicked: accountState.checkForUpdates()
                }
                Divider {}
                LinkTile {
                    objectName: "deleteAccountTile"
                    iconName: "delete_forever"
                    iconColor: colors.error
                    title: "Delete Account & Data"
                    subtitle: "Request permanent deletion under Google Play policies"
                    onClicked: deletionDialog.open()
                }
            }

            AbstractButton {
                id: signOutButton
                objectName: "signOutButton"
                Layout.fillWidth: true
                implicitHeight: 50
                text: "Sign Out of Account"
                Accessible.name: text
                onClicked: accountState.signOut()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    radius: 12
                    color: signOutButton.pressed || signOutButton.hovered ? colors.tint(colors.error, 0.08) : "transparent"
                    border.color: colors.error
                    border.width: 1.5
                }
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    MaterialIcon { name: "logout"; size: 20; color: colors.error }
                    Label {
                        text: signOutButton.text
                        color: colors.error
                        font.bold: true
                        font.pixelSize: 15
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            Label {
                objectName: "versionLine"
                Layout.alignment: Qt.AlignHCenter
                text: accountState.versionText
                color: colors.tertiaryText
                font.pixelSize: 12
            }
        }
    }

    ModalDialog {
        id: deletionDialog
        objectName: "deletionDialog"
        surfaceColor: colors.card
        borderColor: colors.outline
        textColor: colors.text
        secondaryTextColor: colors.secondaryText
        onClosed: {
            if (result === true)
                accountState.requestDeletion()
        }

        ColumnLayout {
            width: parent.width
            spacing: 16
            Label {
                objectName: "deletionDialogTitle"
                Layout.fillWidth: true
                text: "Delete Account & Data?"
                color: deletionDialog.textColor
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "deletionDialogBody"
                Layout.fillWidth: true
                text: "In line with the data-protection policies of the app store, deleting your account permanently wipes your sign-in credentials and learning progress from Velcarion's servers.\n\nTo confirm, please submit a deletion request or contact support."
                color: deletionDialog.secondaryTextColor
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "deletionCancelButton"
                    text: "Cancel"
                    flat: true
                    Material.foreground: deletionDialog.textColor
                    onClicked: deletionDialog.closeWith(false)
                }
                Button {
                    id: requestDeletionButton
                    objectName: "requestDeletionButton"
                    text: "Request Deletion"
                    background: Rectangle {
                        implicitWidth: 150
                        implicitHeight: 40
                        radius: 8
                        color: requestDeletionButton.pressed ? Qt.darker(colors.error, 1.15) : colors.error
                    }
                    contentItem: Label {
                        text: requestDeletionButton.text
                        color: "white"
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: deletionDialog.closeWith(true)
                }
            }
        }
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight
        radius: 12
        color: colors.card
        border.color: colors.outline
        border.width: 1
        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 1
        color: colors.outline
    }

    component ValueRow: RowLayout {
        id: row
        property string label
        property string value
        property string valueName
        property color valueColor
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: row.label
            color: colors.secondaryText
            font.pixelSize: 14
        }
        Label {
            objectName: row.valueName
            text: row.value
            color: row.valueColor
            font.pixelSize: 14
            font.bold: true
        }
    }

    component TileText: RowLayout {
        id: tileText
        property string iconName
        property color iconColor
        property string title
        property string subtitle
        property real rightInset: 0
        spacing: 14
        MaterialIcon { name: tileText.iconName; size: 24; color: tileText.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.rightMargin: tileText.rightInset
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tileText.title
                color: colors.text
                font.pixelSize: 15
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: tileText.subtitle
                color: colors.secondaryText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }

    component LinkTile: ItemDelegate {
        id: tile
        property string iconName
        property color iconColor
        property string title
        property string subtitle
        property string trailingIcon: "chevron_right"
        Layout.fillWidth: true
        text: title
        Accessible.name: title
        topPadding: 14
        bottomPadding: 14
        leftPadding: 16
        rightPadding: 16
        contentItem: RowLayout {
            spacing: 8
            TileText {
                Layout.fillWidth: true
                iconName: tile.iconName
                iconColor: tile.iconColor
                title: tile.title
                subtitle: tile.subtitle
            }
            MaterialIcon { name: tile.trailingIcon; size: 20; color: colors.secondaryText }
        }
    }
}
