pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Velcarion

// The shell's StackView follows the navigator: depth and the page on top after each request, the
// navigator's arguments handed to the page by name. The pages are stand-ins, so no page starts
// work of its own while the stack moves.
TestCase {
    id: testCase
    name: "Navigator"
    when: windowShown
    width: 800
    height: 600

    Component {
        id: shellComponent

        AppShell {
            width: 800
            height: 600
            routeTable.splash: Component {
                Page {
                    objectName: "splashStandIn"
                }
            }
            routeTable.lecture: Component {
                Page {
                    objectName: "lectureStandIn"
                    required property var video
                    required property var module
                    required property bool offlineOnly
                    required property bool forceStream
                }
            }
        }
    }

    readonly property Navigator navigator: VelcarionApp.navigator

    function openShell(): AppShell {
        // The navigator outlives each shell: start every case from the splash, as the app does.
        navigator.pushAndRemoveAll("splash", {})
        const shell = createTemporaryObject(shellComponent, testCase)
        verify(shell)
        const stack = findChild(shell, "navigator")
        verify(stack)
        tryCompare(stack, "busy", false)
        return shell
    }

    function expectStack(stack: StackView, depth: int, pageName: string) {
        tryCompare(stack, "busy", false)
        compare(stack.depth, depth)
        compare(navigator.depth, depth)
        compare(stack.currentItem.objectName, pageName)
    }

    function test_stackFollowsTheNavigator() {
        const shell = openShell()
        const stack = findChild(shell, "navigator")
        expectStack(stack, 1, "splashStandIn")

        navigator.push("lecture", { video: null, module: null, offlineOnly: true, forceStream: false })
        expectStack(stack, 2, "lectureStandIn")
        compare(stack.currentItem.offlineOnly, true)
        compare(stack.currentItem.forceStream, false)

        navigator.push("lecture", { video: null, module: null, offlineOnly: false, forceStream: true })
        expectStack(stack, 3, "lectureStandIn")
        compare(stack.currentItem.forceStream, true)

        navigator.replace("splash", {})
        expectStack(stack, 3, "splashStandIn")

        navigator.pop()
        expectStack(stack, 2, "lectureStandIn")
        compare(stack.currentItem.offlineOnly, true)

        navigator.pushAndRemoveAll("lecture", { video: null, module: null, offlineOnly: false, forceStream: false })
        expectStack(stack, 1, "lectureStandIn")

        // The last page stays.
        navigator.pop()
        expectStack(stack, 1, "lectureStandIn")
    }

    function test_realTableHasThePages() {
        const shell = openShell()
        verify(shell.routeTable.page("splash") !== null)
        verify(shell.routeTable.page("lecture") !== null)
        compare(shell.routeTable.page("noSuchRoute"), null)
        compare(shell.routeTable.page("objectName"), null)
    }
}
