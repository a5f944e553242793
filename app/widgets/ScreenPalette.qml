import QtQuick

// The screens' two fixed palettes, picked by the theme mode (dark unless the mode is light).
QtObject {
    property bool dark: true

    readonly property color page: dark ? "#0D1117" : "#F6F8FA"
    readonly property color card: dark ? "#161B22" : "#FFFFFF"
    readonly property color outline: dark ? "#30363D" : "#D0D7DE"
    readonly property color text: dark ? "#FFFFFF" : "#1F2328"
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.7) : "#57606A"
    readonly property color tertiaryText: dark ? Qt.rgba(1, 1, 1, 0.5) : "#656D76"

    readonly property color accent: "#00C853"
    readonly property color error: "#FF5252"    // red accent
    readonly property color warning: "#FFD740"  // amber accent (A200)
    readonly property color amber: "#FFB300"
    readonly property color darkAmber: "#E65100"
    readonly property color info: "#2196F3"

    // A faint tint of c on the page (badges, selected tiles, icon grounds).
    function tint(c: color, alpha: real): color {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }
}
