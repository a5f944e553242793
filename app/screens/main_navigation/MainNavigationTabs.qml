import QtQuick
import Velcarion

// The five tab pages, in tab order (Home, Downloads, Live Stream, Store, Account). The frame loads
// only the selected one, afresh on each visit. A tab still to come shows a page with its title;
// its screen replaces that one line.
QtObject {
    id: tabs

    // The frame, for a tab that switches tabs itself (Home).
    required property MainNavigationScreenState navigation

    readonly property list<Component> pages: [
        Component { DashboardScreen { onSwitchTab: index => tabs.navigation.switchTab(index) } },
        Component { CourseDownloadsScreen {} },
        Component { OnlineStreamScreen {} },
        Component { ShopScreen {} },
        Component { DevicesScreen {} }
    ]
}
