pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Velcarion
import VelcarionTest

// The lecture page as a person first sees it, without a server: locked for a student without
// access (the panel, no download indicator or mode chip, "Go Back"), and a lecture to play offline
// that is not downloaded (the message and "Retry"); the titles, and the three tabs by mouse.
TestCase {
    id: testCase
    name: "LecturePage"
    when: windowShown
    visible: true
    width: 900
    height: 900

    readonly property videoItem lecture: TestRecords.lecture("q1", "Reading the Tape", "quick_m1")
    readonly property moduleItem lectureModule: TestRecords.moduleOf(lecture, "Order Flow Mastery")

    Component {
        id: pageComponent
        VideoPlayerScreen {
            width: testCase.width
            height: testCase.height
            video: testCase.lecture
            module: testCase.lectureModule
            forceStream: false
        }
    }

    SignalSpy {
        id: popSpy
        target: VelcarionApp.navigator
        signalName: "popRequested"
    }

    function openPage(offlineOnly: bool): VideoPlayerScreen {
        const page = createTemporaryObject(pageComponent, testCase, { offlineOnly: offlineOnly })
        verify(page)
        tryCompare(page.screenState, "isLoading", false, 10000)
        waitForRendering(page)
        return page
    }

    function shown(page: Item, name: string): bool {
        const item = findChild(page, name)
        return item !== null && item.visible && item.opacity > 0
    }

    function text(page: Item, name: string): string {
        const item = findChild(page, name)
        verify(item, "no " + name)
        return item.text
    }

    function clickOn(page: Item, name: string) {
        const item = findChild(page, name)
        verify(item && item.visible, name)
        waitForItemPolished(item)
        mouseClick(item)
    }

    function test_appBarTitles() {
        const page = openPage(true)
        compare(text(page, "lectureTitle"), "Reading the Tape")
        compare(text(page, "moduleTitle"), "Order Flow Mastery")
    }

    // Without access: the panel and its texts, neither download indicator nor mode chip, no controls.
    function test_lockedPage() {
        const page = openPage(false)
        verify(page.screenState.isLocked)
        tryVerify(() => shown(page, "lockedPanel"))
        compare(text(page, "lockedTitle"), "Enrolled Student Access Only")
        compare(text(page, "lockedBody"), "This video lecture is available for registered Velcarion students. "
                + "If you have already enrolled on the web portal, tap below to refresh your access status.")
        compare(text(page, "refreshAccessButton"), "Refresh Access Status")
        compare(text(page, "goBackButton"), "Go Back")
        for (const name of ["appBarDownloadButton", "appBarDownloadProgress", "appBarDownloadedIcon", "modeChip",
                            "videoControls", "errorOverlay", "loadingLayer"])
            verify(!shown(page, name), name)

        // The page is the one pushed last; "Go Back" pops it.
        VelcarionApp.navigator.push("lecture")
        popSpy.clear()
        clickOn(page, "goBackButton")
        compare(popSpy.count, 1)
    }

    // Offline only and not downloaded: the message over the video area with "Retry", which tries
    // again (and says the same).
    function test_notDownloaded() {
        const page = openPage(true)
        tryVerify(() => shown(page, "errorOverlay"))
        compare(text(page, "errorText"), "This video is not downloaded yet.\n"
                + "Please download it from the Offline Downloads tab to play offline.")
        compare(text(page, "retryButton"), "Retry")
        verify(!shown(page, "lockedPanel"))
        verify(!shown(page, "loadingLayer"))
        verify(shown(page, "appBarDownloadButton"))
        verify(shown(page, "modeChip"))

        clickOn(page, "retryButton")
        tryCompare(page.screenState, "isLoading", false)
        tryVerify(() => shown(page, "errorOverlay"))
        compare(text(page, "errorText"), "This video is not downloaded yet.\n"
                + "Please download it from the Offline Downloads tab to play offline.")
    }

    // The tabs' names, and each one shows its own content when clicked.
    function test_tabs_data() {
        return [
            { tag: "Overview", button: "overviewTabButton", content: "overviewTab", index: 0 },
            { tag: "Notes", button: "notesTabButton", content: "notesTab", index: 1 },
            { tag: "Doubt Q&A", button: "qaTabButton", content: "qaTab", index: 2 }
        ]
    }

    function test_tabs(data) {
        const page = openPage(true)
        compare(text(page, data.button), data.tag)
        clickOn(page, data.button)
        tryCompare(page.screenState, "tabIndex", data.index)
        for (const other of ["overviewTab", "notesTab", "qaTab"])
            compare(shown(page, other), other === data.content, other)
    }

    // What each tab says before anything is loaded.
    function test_tabTexts() {
        const page = openPage(true)
        compare(text(page, "overviewTitle"), "Reading the Tape")
        compare(text(page, "overviewModule"), "Module: Order Flow Mastery")

        clickOn(page, "notesTabButton")
        tryVerify(() => shown(page, "notesEmpty"))
        compare(text(page, "notesEmpty"), "No notes yet for this lecture")
        compare(text(page, "addNoteButton"), "Add Note at 00:00")

        clickOn(page, "qaTabButton")
        tryVerify(() => shown(page, "qaEmpty"))
        compare(text(page, "qaEmpty"), "No Q&A yet for this module")
        compare(text(page, "askDoubtButton"), "Ask Instructor a Doubt")
    }
}
