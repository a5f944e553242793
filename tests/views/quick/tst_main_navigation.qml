pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Velcarion
import "focus.js" as Focus

// The main navigation frame with nobody signed in: the rail or the bottom bar by width, the user
// block's fallbacks, one tab built at a time, and back on Home asking before exit. The Store and
// Account tabs show their fixed texts and the no-entitlements rows.
TestCase {
    id: testCase
    name: "MainNavigation"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component {
        id: frameComponent
        MainNavigationScreen {
            width: testCase.width
            height: testCase.height
        }
    }

    function openFrame(): MainNavigationScreen {
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(frame)
        frame.forceActiveFocus()
        return frame
    }

    // The navigation entry of a tab: a rail tile (a list delegate) or a bottom bar entry.
    function entryAt(frame: MainNavigationScreen, index: int): Item {
        const rail = findChild(frame, "sideRail")
        let entry = null
        tryVerify(() => {
            entry = rail.visible ? findChild(frame, "railTiles").itemAtIndex(index)
                                 : findChild(frame, "bottomEntry" + index)
            return entry !== null && entry.width > 0
        }, 5000, "entry " + index)
        waitForRendering(frame)
        return entry
    }

    function shownTab(frame: MainNavigationScreen): Item {
        const loader = findChild(frame, "tabContent")
        tryCompare(loader, "status", Loader.Ready)
        return loader.item
    }

    function test_railByWidthAndUserFallbacks_data() {
        return [
            { tag: "768: rail", width: 768, rail: true },
            { tag: "767: bottom bar", width: 767, rail: false }
        ]
    }

    function test_railByWidthAndUserFallbacks(data) {
        const frame = openFrame()
        frame.width = data.width
        compare(findChild(frame, "sideRail").visible, data.rail)
        compare(findChild(frame, "bottomBar").visible, !data.rail)
        compare(findChild(frame, "railAvatarLetter").text, "V")
        compare(findChild(frame, "railUserName").text, "Student")
        compare(findChild(frame, "railUserEmail").text, "")
        compare(findChild(frame, "railBadge").text, "v1.0.09 Desktop")
    }

    function test_eachEntryBuildsOnlyItsTab_data() {
        return [
            { tag: "rail", width: 1000 },
            { tag: "bottom bar", width: 700 }
        ]
    }

    function test_eachEntryBuildsOnlyItsTab(data) {
        const frame = openFrame()
        frame.width = data.width
        // Home has no tab header of its own (its app bar carries the brand).
        const titles = [null, "Offline Downloads", "Online Live Stream", "Velcarion Store", "Account & Security"]
        const pages = ["dashboardScreen", "courseDownloadsScreen", "onlineStreamScreen", "shopScreen", "devicesScreen"]
        let previous = null
        for (let index of [3, 1, 4, 2, 0]) {
            mouseClick(entryAt(frame, index))
            compare(frame.navigationState.selectedIndex, index)
            const tab = shownTab(frame)
            compare(tab.objectName, pages[index])
            if (titles[index] !== null)
                compare(findChild(tab, "tabTitle").text, titles[index])
            // A new page on every visit.
            verify(tab !== previous)
            previous = tab
        }
    }

    function shortcutKey(key: int, modifiers: int) {
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(key, modifiers)
    }

    function test_backGoesHomeThenAsks() {
        const frame = openFrame()
        const dialog = findChild(frame, "exitDialog")
        mouseClick(entryAt(frame, 3))
        shortcutKey(Qt.Key_Escape, Qt.NoModifier)
        compare(frame.navigationState.selectedIndex, 0)
        compare(dialog.opened, false)

        shortcutKey(Qt.Key_Left, Qt.AltModifier)
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "exitDialogText").text, "Are you sure you want to close the application?")
        mouseClick(findChild(dialog.contentItem, "exitCancelButton"))
        tryCompare(dialog, "visible", false)
        compare(dialog.result, false)
        compare(frame.navigationState.selectedIndex, 0)
    }

    function test_storeTexts() {
        const frame = openFrame()
        mouseClick(entryAt(frame, 3))
        const shop = shownTab(frame)
        compare(findChild(shop, "shopSubtitle").text, "Official Books & Comprehensive Trading Programs")
        compare(findChild(shop, "bookBuyButton").text, "Order Book Now (Razorpay Checkout)")
        compare(findChild(shop, "courseBuyButton").text, "Enroll Masterclass Now (Razorpay Checkout)")
        compare(findChild(shop, "bundleBuyButton").text, "Buy Program + Handbook Bundle (₹3,499)")
    }

    function test_accountWithoutAStudent() {
        const frame = openFrame()
        mouseClick(entryAt(frame, 4))
        const account = shownTab(frame)
        compare(findChild(account, "profileInitial").text, "S")
        compare(findChild(account, "profileName").text, "Velcarion Student")
        compare(findChild(account, "profileEmail").text, "")
        compare(findChild(account, "profileMobile").visible, false)
        compare(findChild(account, "courseAccessValue").text, "Not Subscribed")
        compare(findChild(account, "offlineAccessValue").text, "Locked")
        compare(findChild(account, "expiryRow").visible, false)
        compare(findChild(account, "versionLine").text, "v1.0.10 (Build 1)")

        // The deletion dialog: its texts, and "Cancel" only closes it.
        const dialog = findChild(account, "deletionDialog")
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "deletionDialogTitle").text, "Delete Account & Data?")
        verify(findChild(dialog.contentItem, "deletionDialogBody").text.endsWith(
                   "\n\nTo confirm, please submit a deletion request or contact support."))
        mouseClick(findChild(dialog.contentItem, "deletionCancelButton"))
        tryCompare(dialog, "visible", false)
    }
}
