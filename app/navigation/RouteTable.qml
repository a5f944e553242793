pragma ComponentBehavior: Bound
import QtQuick
import Velcarion

// Route name -> the page the shell's StackView shows for it (names: navigation/routes.h).
// Adding a route is one entry: a property named as the route holding the page's Component. The
// navigator's arguments become the page's properties by name (its required properties).
QtObject {
    id: table

    property Component splash: Component { SplashScreen {} }
    property Component login: Component { LoginScreen {} }
    property Component mainNavigation: Component { MainNavigationScreen {} }
    property Component lecture: Component { VideoPlayerScreen {} }
    property Component downloadedLectures: Component { DownloadsScreen {} }
    property Component courseDetail: Component { MasterclassDetailScreen {} }
    property Component orders: Component { OrdersScreen {} }

    // The page of route, or null when the table has no entry for it.
    function page(route: string): Component {
        const entry = route === "objectName" ? null : table[route]
        return entry instanceof Component ? entry : null
    }
}
