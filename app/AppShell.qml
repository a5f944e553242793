pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velcarion

// The app shell: the themes, the theme mode of ThemeProvider (changes animated over 200 ms) and the
// navigator with the splash as its first page.
Item {
    id: shell
    objectName: "appShell"

    readonly property var themeProvider: VelcarionApp.themeProvider
    readonly property var theme: themeProvider.theme

    // Animated copies of the theme's colours: a mode change fades over 200 ms.
    property color background: theme.scaffoldBackground
    property color foreground: theme.onSurface
    property color accent: theme.primary
    property color surface: theme.surface
    Behavior on background { ColorAnimation { duration: 200 } }
    Behavior on foreground { ColorAnimation { duration: 200 } }
    Behavior on accent { ColorAnimation { duration: 200 } }
    Behavior on surface { ColorAnimation { duration: 200 } }

    Material.theme: themeProvider.isDark ? Material.Dark : Material.Light
    Material.primary: accent
    Material.accent: accent
    Material.background: background
    Material.foreground: foreground

    Binding {
        target: shell.Window.window
        property: "title"
        value: VelcarionApp.title
        when: shell.Window.window !== null
    }

    Rectangle {
        anchors.fill: parent
        color: shell.background
    }

    LoggingCategory {
        id: navigationLog
        name: "velcarion.navigation"
    }

    // Route name -> page, each compiled on first use; a view test may swap a page for a stand-in
    // (routeTable.lecture: ...).
    readonly property RouteTable routeTable: RouteTable {}

    // Carries out the navigator's requests; the navigator keeps the route names, this the pages.
    StackView {
        id: stack
        objectName: "navigator"
        anchors.fill: parent
        initialItem: shell.routeTable.page("splash")
        // The app's one rule for labels: a control draws its text as it is written. Material's font
        // for buttons and tabs is in capitals; every page inherits this instead. Popups do not inherit
        // from the page (only from an ApplicationWindow): ModalDialog carries the same rule.
        font.capitalization: Font.MixedCase
    }

    Connections {
        target: VelcarionApp.navigator

        function onPushRequested(route: string, arguments: var) {
            const page = shell.pageFor(route)
            if (page)
                shell.check(stack.push(page, arguments), route)
        }
        function onReplaceRequested(route: string, arguments: var) {
            const page = shell.pageFor(route)
            if (page)
                shell.check(stack.replace(page, arguments), route)
        }
        function onPushAndRemoveAllRequested(route: string, arguments: var) {
            const page = shell.pageFor(route)
            if (page)
                shell.check(stack.replace(null, page, arguments), route)
        }
        function onPopRequested() {
            stack.pop()
        }
    }

    function pageFor(route: string): Component {
        const page = shell.routeTable.page(route)
        if (!page)
            console.warn(navigationLog, "[AppShell] No page for route", route, "- request ignored")
        return page
    }

    // A page that could not be made (a required argument missing) leaves the stack as it was.
    function check(page: Item, route: string) {
        if (!page)
            console.warn(navigationLog, "[AppShell] The page of route", route, "could not be created")
    }

    // Snack bars and modal dialogs shown by services above every page.
    ShellOverlayHost {
        anchors.fill: parent
    }
}
