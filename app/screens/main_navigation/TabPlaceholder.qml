import QtQuick
import QtQuick.Controls
import Velcarion

// The page of a tab whose screen is not here yet: its title on the page colour.
Page {
    id: placeholder
    objectName: "tabPlaceholder"

    required property string tabTitle

    ScreenPalette {
        id: colors
        dark: VelcarionApp.themeProvider.isDark
    }

    background: Rectangle { color: colors.page }
    header: TabHeader {
        colors: colors
        title: placeholder.tabTitle
    }
}
