pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Velcarion
import "focus.js" as Focus

// The sign-in screen's two modes, its fixed texts, the password's eye button, the texts kept
// across mode switches and the validation snack bar for blank fields (nothing is sent).
TestCase {
    id: testCase
    name: "LoginScreen"
    when: windowShown
    visible: true
    width: 800
    height: 700

    Component {
        id: loginComponent
        LoginScreen {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: snackBars
        target: ShellOverlay
        signalName: "snackBarRequested"
    }

    function openLogin(): LoginScreen {
        const screen = createTemporaryObject(loginComponent, testCase)
        verify(screen)
        snackBars.clear()
        return screen
    }

    function test_googleModeFirst() {
        const screen = openLogin()
        compare(findChild(screen, "loginHeading").text, "Welcome to Velcarion")
        compare(findChild(screen, "accessHeading").text, "Authorized Student Access")
        compare(findChild(screen, "googleSignInButton").visible, true)
        compare(findChild(screen, "googleSignInButton").text, "Sign in with Google")
        compare(findChild(screen, "emailField").visible, false)
        compare(findChild(screen, "errorBox").visible, false)
        // Never wider than 420, centred.
        const column = findChild(screen, "loginColumn")
        compare(column.width, 420)
        compare(column.x, (800 - 420) / 2)
        screen.width = 300
        compare(column.width, 300 - 48)
    }

    function test_modesKeepTheTypedTexts() {
        const screen = openLogin()
        mouseClick(findChild(screen, "showEmailFormLink"))
        const email = findChild(screen, "emailField")
        const password = findChild(screen, "passwordField")
        tryCompare(email, "visible", true)
        mouseClick(email)
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_At)
        keyClick(Qt.Key_B)
        mouseClick(password)
        Focus.takeFocus(testCase, testCase.Window.window)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        compare(password.echoMode, TextInput.Password)
        mouseClick(findChild(screen, "passwordVisibilityButton"))
        compare(password.echoMode, TextInput.Normal)
        compare(password.text, "xy")

        mouseClick(findChild(screen, "showGoogleLink"))
        tryCompare(findChild(screen, "googleSignInButton"), "visible", true)
        mouseClick(findChild(screen, "showEmailFormLink"))
        tryCompare(email, "visible", true)
        compare(email.text, "a@b")
        compare(password.text, "xy")
    }

    function test_blankFieldsAskForBoth_data() {
        return [
            { tag: "both empty", email: "", password: "" },
            { tag: "password empty", email: "a@b.in", password: "" },
            { tag: "blanks only", email: "   ", password: "pw" }
        ]
    }

    function test_blankFieldsAskForBoth(data) {
        const screen = openLogin()
        mouseClick(findChild(screen, "showEmailFormLink"))
        const email = findChild(screen, "emailField")
        tryCompare(email, "visible", true)
        email.text = data.email
        email.textEdited()
        const password = findChild(screen, "passwordField")
        password.text = data.password
        password.textEdited()
        mouseClick(findChild(screen, "emailSignInButton"))
        compare(snackBars.count, 1)
        compare(snackBars.signalArguments[0][0], "Please enter both email and password")
        compare(VelcarionApp.authProvider.isLoading, false)
    }
}
