pragma ComponentBehavior: Bound
import QtQuick

// Route name -> the page the shell's StackView shows for it (names: navigation/routes.h).
// Adding a route is one entry in `files` and one property named as the route. A page is made from its
// file the first time its route is asked for, so starting the app compiles the splash and nothing
// else; a view test may put a stand-in Component in a route's property instead. The navigator's
// arguments become the page's properties by name (its required properties).
QtObject {
    id: table

    property Component splash
    property Component login
    property Component mainNavigation
    property Component lecture
    property Component downloadedLectures
    property Component courseDetail
    property Component orders

    readonly property LoggingCategory log: LoggingCategory {
        name: "velcarion.navigation"
    }

    // Pages made so far (not a notifying property: making one changes no binding).
    readonly property var made: ({})

    readonly property var files: ({
        splash: "SplashScreen.qml",
        login: "LoginScreen.qml",
        mainNavigation: "MainNavigationScreen.qml",
        lecture: "VideoPlayerScreen.qml",
        downloadedLectures: "DownloadsScreen.qml",
        courseDetail: "MasterclassDetailScreen.qml",
        orders: "OrdersScreen.qml"
    })

    // The page of route, or null when the table has no entry for it or its file cannot be compiled.
    function page(route: string): Component {
        // Only the table's own names: "objectName" or "toString" name no page.
        if (typeof table.files[route] !== "string")
            return null
        if (table[route])
            return table[route]
        if (!table.made[route]) {
            const loaded = Qt.createComponent(Qt.resolvedUrl(table.files[route]))
            if (loaded.status !== Component.Ready) {
                console.warn(table.log, "[RouteTable] The page of route", route, "could not be compiled:", loaded.errorString())
                return null
            }
            table.made[route] = loaded
        }
        return table.made[route]
    }
}
