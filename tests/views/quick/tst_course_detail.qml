pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Velcarion
import "focus.js" as Focus

// The course detail page as a person sees and uses it: the header, the five plans with their
// texts, the nine curriculum rows, the bottom bar following the selected plan (by mouse and by
// keyboard), and the ways back.
TestCase {
    id: testCase
    name: "CourseDetail"
    when: windowShown
    visible: true
    width: 800
    height: 900

    Component {
        id: pageComponent
        MasterclassDetailScreen {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: popSpy
        target: VelcarionApp.navigator
        signalName: "popRequested"
    }

    function openPage(): MasterclassDetailScreen {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page)
        waitForRendering(page)
        return page
    }

    function text(parent: Item, name: string): string {
        const item = findChild(parent, name)
        verify(item, "no " + name)
        return item.text
    }

    function test_header() {
        const page = openPage()
        compare(text(page, "pageTitle"), "Masterclass Video Course")
        compare(text(page, "courseChip"), "13 MODULES • 75 LESSONS")
        compare(text(page, "courseTitle"), "Velcarion Program: The Full Equity Trading Video Series")
        compare(text(page, "planHeading"), "Select Validity Plan")
        compare(text(page, "curriculumHeading"), "Curriculum Overview (13 Modules)")
        compare(findChild(page, "enrollButton").text, "Enroll & Start Watching")
        verify(findChild(page, "enrollButton").enabled)
    }

    function test_plans_data() {
        return [
            { tag: "1 year", years: 1, label: "1 Year Access", price: "₹999", original: "₹2,500", chip: "BASIC", streaming: true },
            { tag: "2 years", years: 2, label: "2 Years Access", price: "₹1800", original: "₹3,500", chip: "POPULAR", streaming: true },
            { tag: "5 years", years: 5, label: "5 Years Access", price: "₹2450", original: "₹7,250", chip: "", streaming: false },
            { tag: "10 years", years: 10, label: "10 Years Access", price: "₹4500", original: "₹12,000", chip: "", streaming: false },
            { tag: "30 years", years: 30, label: "30 Years / Lifetime", price: "₹6500", original: "₹18,000", chip: "", streaming: false }
        ]
    }

    function test_plans(data) {
        const page = openPage()
        const card = findChild(page, "planCard" + data.years)
        verify(card)
        compare(text(card, "planLabel"), data.label)
        compare(text(card, "planPrice"), data.price)
        compare(text(card, "planOriginal"), data.original)
        verify(findChild(card, "planOriginal").font.strikeout)
        compare(findChild(card, "planTag").visible, data.chip !== "")
        if (data.chip !== "")
            compare(text(card, "planTagText"), data.chip)
        compare(findChild(card, "streamingLine").visible, data.streaming)
        compare(text(card, "streamingLine"), "Online Streaming Player Access")

        // The 5-year plan is selected at the start; a click selects this one.
        compare(card.selected, data.years === 5)
        compare(text(card, "radioMark"), data.years === 5 ? "radio_button_checked" : "radio_button_unchecked")
        findChild(page, "detailScroller").contentY = Math.max(0, card.y - 100)
        waitForRendering(page)
        mouseClick(card)
        tryCompare(card, "selected", true)
        compare(card.background.border.width, 2)
        compare(text(page, "selectedPlanLabel"), "Selected Plan (" + data.years + " Yrs)")
        compare(text(page, "selectedPriceLabel"), data.price)
        compare(page.screenState.selectedYears, data.years)
        for (const other of [1, 2, 5, 10, 30]) {
            if (other !== data.years) {
                const otherCard = findChild(page, "planCard" + other)
                compare(otherCard.selected, false)
                compare(otherCard.background.border.width, 1)
            }
        }
    }

    function test_curriculumRows() {
        const page = openPage()
        const rows = [
            ["Module 1: Share Market Foundation & Terminologies", "6 Lessons"],
            ["Module 2: Technical Analysis & Candlestick Secrets", "8 Lessons"],
            ["Module 3: Support, Resistance & Breakout Trading", "7 Lessons"],
            ["Module 4: Professional Chart Patterns & Setup", "6 Lessons"],
            ["Module 5: Trend Indicators & Moving Average Strategies", "7 Lessons"],
            ["Module 6: High Win-Rate Intraday Setups", "6 Lessons"],
            ["Module 7: Options Trading & Greeks Mastery", "8 Lessons"],
            ["Module 8: Risk Management & Psychology Rules", "5 Lessons"],
            ["Modules 9-13: Advanced Strategies & Live Setups", "22 Lessons"]
        ]
        for (let i = 0; i < rows.length; ++i) {
            const row = findChild(page, "moduleRow" + i)
            verify(row, "row " + i)
            compare(text(row, "moduleTitle"), rows[i][0])
            compare(text(row, "moduleLessons"), rows[i][1])
        }
        compare(findChild(page, "moduleRow9"), null)
    }

    function test_keyboardSelectsAPlan() {
        const page = openPage()
        const card = findChild(page, "planCard2")
        card.forceActiveFocus(Qt.TabFocusReason)
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(Qt.Key_Space)
        tryCompare(card, "selected", true)
        compare(text(page, "selectedPriceLabel"), "₹1800")
        // Tab moves on to the next plan.
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(Qt.Key_Tab)
        verify(findChild(page, "planCard5").activeFocus)
    }

    function test_waysBack_data() {
        return [
            { tag: "back arrow", how: "arrow" },
            { tag: "Escape", how: "escape" },
            { tag: "mouse back button", how: "mouse" }
        ]
    }

    function shortcutKey(key: int, modifiers: int) {
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(key, modifiers)
    }

    function test_waysBack(data) {
        VelcarionApp.navigator.pushAndRemoveAll("splash", {})
        VelcarionApp.navigator.push("courseDetail", {})
        const page = openPage()
        popSpy.clear()
        if (data.how === "arrow")
            mouseClick(findChild(page, "backButton"))
        else if (data.how === "escape")
            shortcutKey(Qt.Key_Escape, Qt.NoModifier)
        else
            mouseClick(page, page.width / 2, page.height / 2, Qt.BackButton)
        compare(popSpy.count, 1)
        compare(VelcarionApp.navigator.depth, 1)
    }
}
