import QtQuick
import Velcarion

// The screens' two fixed palettes, picked by the theme mode: a screen declares one and reads its
// colours from it, so a mode change re-colours the screen at once.
QtObject {
    readonly property bool dark: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.isDark : true

    readonly property color page: dark ? "#0D1117" : "#F6F8FA"
    readonly property color card: dark ? "#161B22" : "#FFFFFF"
    readonly property color outline: dark ? "#30363D" : "#D0D7DE"
    readonly property color text: dark ? "#FFFFFF" : "#1F2328"
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.7) : "#57606A"
    readonly property color accent: "#00C853"
    readonly property color error: "#FF5252"
    readonly property color textOnAccent: "#FFFFFF"
    // A faint wash of the text colour for boxes inside cards.
    readonly property color tint: dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03)

    readonly property string iconFamily: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.iconFamily : ""
}
