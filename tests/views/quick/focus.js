.pragma library
// Keys reach only the focus window, and the window of another test on the same display can take it
// at any moment: the test's window is asked for the focus again until it holds it.
function takeFocus(testCase, window) {
    testCase.tryVerify(() => {
        if (!window.active)
            window.requestActivate()
        return window.active
    }, 5000, "the test window is the focus window")
}
