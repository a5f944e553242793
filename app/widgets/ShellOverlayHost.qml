pragma ComponentBehavior: Bound
import QtQuick
import Velcarion

// Shows what ShellOverlay is asked for: snack bars and the update dialog. The app shell places it
// over the navigator.
Item {
    id: overlayHost
    objectName: "shellOverlayHost"

    property alias snackBars: snackBars
    property alias updateDialog: updateDialog

    SnackBarHost {
        id: snackBars
        anchors.fill: parent
    }

    UpdateDialog {
        id: updateDialog
        onFinished: (download) => ShellOverlay.updateDialogClosed(download)
    }

    Connections {
        target: ShellOverlay
        function onSnackBarRequested(text: string, color: color, durationMs: int) {
            snackBars.show(text, color, durationMs)
        }
        function onUpdateDialogRequested(title: string, body: string) {
            updateDialog.title = title
            updateDialog.body = body
            updateDialog.open()
        }
    }
}
