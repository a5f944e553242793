import QtQuick
import QtQuick.Controls
import Velcarion

// The frame of the app's modal dialogs: centred over the window, the background and border of the
// current theme's brightness, closed by a tap outside or Escape, its labels drawn as written.
// closeWith(value) closes with an answer (result stays undefined when the dialog is dismissed).
Popup {
    id: dialog

    property var result
    readonly property bool dark: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.isDark : true
    property color surfaceColor: dark ? "#161B22" : "#FFFFFF"
    property color borderColor: dark ? "#30363D" : "#D0D7DE"
    property color textColor: dark ? "#FFFFFF" : "#1F2328"
    property color secondaryTextColor: dark ? Qt.rgba(1, 1, 1, 0.7) : "#57606A"

    function closeWith(value: var) {
        result = value
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    // Labels as written, as on the pages (AppShell): a popup does not inherit the page's font.
    font.capitalization: Font.MixedCase

    onAboutToShow: result = undefined

    background: Rectangle {
        radius: 16
        color: dialog.surfaceColor
        border.color: dialog.borderColor
        border.width: 1
    }
}
