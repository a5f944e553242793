import QtQuick
import Velcarion

// The lecture page's two palettes, chosen by the theme mode: the theme's own colours where it has
// the role, the page's fixed shades for the rest.
QtObject {
    id: palette

    required property ThemeProvider themeProvider

    readonly property bool dark: themeProvider.isDark
    readonly property var theme: themeProvider.theme

    readonly property color page: theme.scaffoldBackground
    readonly property color card: theme.card
    readonly property color border: theme.cardBorder
    readonly property color text: theme.onSurface
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.7) : "#57606A"
    readonly property color inputFill: dark ? "#21262D" : "#F0F2F5"
    readonly property color hintText: dark ? Qt.rgba(1, 1, 1, 0.38) : "#8C959F"

    readonly property color accent: theme.primary
    readonly property color error: theme.error
    readonly property color online: "#448AFF"
    readonly property color boost: "#FF9800"
    readonly property color amber: "#FFC107"
    readonly property color downloadBlue: "#38BDF8"
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.87)
}
