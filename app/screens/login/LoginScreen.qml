pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Velcarion

// The sign-in screen: Google mode or e-mail mode, the session holder's error box, always on the
// dark page whatever the theme. A column of at most 420 px, centred.
Page {
    id: screen
    objectName: "loginScreen"

    readonly property AuthProvider auth: VelcarionApp.authProvider
    readonly property bool loading: auth.isLoading
    readonly property color accentGreen: "#00C853"
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.7)

    Material.theme: Material.Dark
    Material.accent: accentGreen
    background: Rectangle { color: "#0D1117" }

    LoginScreenState {
        id: loginState
        navigator: VelcarionApp.navigator
        authProvider: VelcarionApp.authProvider
        curriculumProvider: VelcarionApp.curriculumProvider
        onFocusReleaseRequested: screen.forceActiveFocus()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            objectName: "loginColumn"
            width: Math.min(420, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 20

            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88

                RectangularGlow {
                    anchors.fill: logo
                    glowRadius: 16
                    spread: 0.15
                    color: Qt.rgba(0, 0.784, 0.325, 0.4)
                    cornerRadius: 20 + glowRadius
                }
                Image {
                    id: logo
                    anchors.fill: parent
                    source: "qrc:/assets/app_icon_hd.png"
                    sourceSize.width: 176
                    sourceSize.height: 176
                    fillMode: Image.PreserveAspectCrop
                    smooth: true
                    visible: false
                }
                Rectangle {
                    id: logoMask
                    anchors.fill: parent
                    radius: 20
                    visible: false
                }
                OpacityMask {
                    anchors.fill: logo
                    source: logo
                    maskSource: logoMask
                }
            }

            Label {
                objectName: "loginHeading"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Welcome to Velcarion"
                color: "white"
                font.pixelSize: 28
                font.bold: true
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: accessRow.implicitHeight + 28
                radius: 12
                color: "#161B22"
                border.color: "#30363D"

                RowLayout {
                    id: accessRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    MaterialIcon {
                        name: "verified_user"
                        color: screen.accentGreen
                    }
                    Label {
                        objectName: "accessHeading"
                        Layout.fillWidth: true
                        text: "Authorized Student Access"
                        color: "white"
                        font.bold: true
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                    }
                }
            }

            Rectangle {
                objectName: "errorBox"
                Layout.fillWidth: true
                visible: screen.auth.errorMessage !== ""
                implicitHeight: errorRow.implicitHeight + 24
                radius: 10
                color: "#3A1214"
                border.color: "#FF5252"

                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "error_outline"
                        color: "#FF5252"
                    }
                    Label {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: screen.auth.errorMessage
                        color: "#FF8A80"
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                    }
                }
            }

            // Google mode.
            ColumnLayout {
                Layout.fillWidth: true
                visible: !loginState.showEmailForm
                spacing: 16

                Button {
                    id: googleButton
                    objectName: "googleSignInButton"
                    Layout.fillWidth: true
                    implicitHeight: 52
                    enabled: !screen.loading
                    text: "Sign in with Google"
                    Accessible.name: text
                    onClicked: loginState.signInWithGoogle()

                    background: Rectangle {
                        radius: height / 2
                        color: googleButton.pressed ? "#EEEEEE" : "white"
                        border.color: "#747775"
                        border.width: 1
                        opacity: googleButton.enabled || screen.loading ? 1 : 0.6
                    }
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            anchors.centerIn: parent
                            spacing: 12
                            visible: !screen.loading
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                source: "qrc:/assets/google_icon.png"
                                sourceSize.width: 40
                                sourceSize.height: 40
                                width: 20
                                height: 20
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: googleButton.text
                                color: "#1F1F1F"
                                font.pixelSize: 15
                                font.weight: Font.Medium
                            }
                        }
                        BusyIndicator {
                            objectName: "googleSignInProgress"
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            visible: screen.loading
                            running: visible
                            Material.accent: screen.accentGreen
                        }
                    }
                }

                // The sign-in goes on in the browser; closing its tab there tells us nothing.
                RowLayout {
                    objectName: "googleBrowserPanel"
                    Layout.fillWidth: true
                    visible: loginState.googleWaiting
                    spacing: 12
                    Label {
                        objectName: "googleBrowserNote"
                        Layout.fillWidth: true
                        text: "Continue signing in with Google in your browser."
                        color: screen.secondaryText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                    }
                    Button {
                        objectName: "cancelGoogleButton"
                        text: "Cancel"
                        flat: true
                        Accessible.name: text
                        onClicked: loginState.cancelGoogleSignIn()
                    }
                }

                LinkButton {
                    objectName: "showEmailFormLink"
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "email"
                    text: "Sign in with Email & Password"
                    enabled: !screen.loading
                    onClicked: loginState.showEmailForm = true
                }
            }

            // E-mail mode.
            ColumnLayout {
                Layout.fillWidth: true
                visible: loginState.showEmailForm
                spacing: 16

                Label {
                    Layout.bottomMargin: -12
                    text: "Registered Email"
                    color: screen.secondaryText
                    font.pixelSize: 13
                }
                TextField {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    leftPadding: 48
                    text: loginState.email
                    onTextEdited: loginState.email = text
                    // Enter, Return or the keypad's Enter: "Sign In with Email".
                    onAccepted: loginState.signInWithEmail()
                    Accessible.name: "Registered Email"

                    MaterialIcon {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "email"
                        size: 20
                        color: screen.secondaryText
                    }
                }

                Label {
                    Layout.bottomMargin: -12
                    text: "Password"
                    color: screen.secondaryText
                    font.pixelSize: 13
                }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    echoMode: loginState.obscurePassword ? TextInput.Password : TextInput.Normal
                    passwordCharacter: "•"
                    leftPadding: 48
                    rightPadding: 52
                    text: loginState.password
                    onTextEdited: loginState.password = text
                    onAccepted: loginState.signInWithEmail()
                    Accessible.name: "Password"

                    MaterialIcon {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 20
                        color: screen.secondaryText
                    }

                    ToolButton {
                        objectName: "passwordVisibilityButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        focusPolicy: Qt.NoFocus
                        Accessible.name: loginState.obscurePassword ? "Show password" : "Hide password"
                        onClicked: loginState.togglePasswordVisibility()
                        contentItem: MaterialIcon {
                            name: loginState.obscurePassword ? "visibility_off" : "visibility"
                            size: 22
                            color: screen.secondaryText
                        }
                    }
                }

                Button {
                    id: emailButton
                    objectName: "emailSignInButton"
                    Layout.fillWidth: true
                    implicitHeight: 52
                    enabled: !screen.loading
                    text: "Sign In with Email"
                    Accessible.name: text
                    onClicked: loginState.signInWithEmail()

                    background: Rectangle {
                        radius: 12
                        color: screen.accentGreen
                        opacity: emailButton.enabled || screen.loading ? (emailButton.pressed ? 0.85 : 1) : 0.5
                    }
                    contentItem: Item {
                        implicitHeight: 24
                        Label {
                            anchors.centerIn: parent
                            visible: !screen.loading
                            text: emailButton.text
                            color: "white"
                            font.bold: true
                            font.pixelSize: 15
                        }
                        BusyIndicator {
                            objectName: "emailSignInProgress"
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            visible: screen.loading
                            running: visible
                            Material.accent: "white"
                        }
                    }
                }

                LinkButton {
                    objectName: "showGoogleLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: "← Back to Google Sign-In"
                    enabled: !screen.loading
                    onClicked: loginState.showEmailForm = false
                }
            }
        }
    }

    // An underlined text link, with an optional leading icon.
    component LinkButton: AbstractButton {
        id: link
        property string iconName
        padding: 6
        Accessible.name: text
        contentItem: Row {
            spacing: 6
            opacity: link.enabled ? 1 : 0.5
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: link.iconName !== ""
                name: link.iconName
                size: 18
                color: screen.secondaryText
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                color: screen.secondaryText
                font.underline: true
                font.pixelSize: 14
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
