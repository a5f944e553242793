import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The add-note dialog: a title and a description, saved at the time captured when it opened. A
// blank title saves nothing and keeps the dialog open; the video keeps playing behind it.
Popup {
    id: dialog

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette
    // Set by the fields themselves: ids inside the deferred contentItem would defeat the deferral.
    property TextField titleField: null
    property TextArea contentField: null

    function openForPosition() {
        screenState.noteForm.open(screenState.position)
        open()
        titleField.forceActiveFocus()
    }

    function save() {
        if (screenState.noteForm.submit())
            close()
    }

    objectName: "addNoteDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    background: Rectangle {
        radius: 16
        color: dialog.palette.card
        border.width: 1
        border.color: dialog.palette.border
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "addNoteDialogTitle"
            Layout.fillWidth: true
            // The time the note is saved at, fixed at the opening: not the playing position.
            text: "Add Note at " + LectureFormat.formatDuration(dialog.screenState.noteForm.time)
            font.bold: true
            font.pixelSize: 17
            color: dialog.palette.text
        }
        TextField {
            objectName: "noteTitleField"
            Component.onCompleted: dialog.titleField = this
            Layout.fillWidth: true
            placeholderText: "Note Title"
            text: dialog.screenState.noteForm.title
            onTextEdited: dialog.screenState.noteForm.title = text
            color: dialog.palette.text
            placeholderTextColor: dialog.palette.secondaryText
            Material.accent: dialog.palette.accent
            onAccepted: dialog.save()
            background: FieldLine {
                focused: dialog.titleField !== null && dialog.titleField.activeFocus
                colors: dialog.palette
            }
        }
        // Three lines show; a longer description scrolls, following the caret.
        ScrollView {
            objectName: "noteContentScroll"
            Layout.fillWidth: true
            Layout.maximumHeight: dialog.contentField
                                  ? 3 * dialog.contentField.contentHeight / Math.max(1, dialog.contentField.lineCount)
                                    + dialog.contentField.topPadding + dialog.contentField.bottomPadding
                                  : 0

            TextArea {
                objectName: "noteContentField"
                Component.onCompleted: dialog.contentField = this
                placeholderText: "Notes Description"
                wrapMode: TextEdit.Wrap
                text: dialog.screenState.noteForm.text
                onTextChanged: if (text !== dialog.screenState.noteForm.text) dialog.screenState.noteForm.text = text
                color: dialog.palette.text
                placeholderTextColor: dialog.palette.secondaryText
                Material.accent: dialog.palette.accent
                background: FieldLine {
                    focused: dialog.contentField !== null && dialog.contentField.activeFocus
                    colors: dialog.palette
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelNoteButton"
                flat: true
                text: "Cancel"
                font.capitalization: Font.MixedCase
                Material.foreground: dialog.palette.secondaryText
                onClicked: dialog.close()
            }
            Button {
                objectName: "saveNoteButton"
                text: "Save Note"
                font.capitalization: Font.MixedCase
                highlighted: true
                Material.accent: dialog.palette.accent
                Material.foreground: "white"
                onClicked: dialog.save()
            }
        }
    }

    // The field's underline: the palette's border colour, accent green while the field has the focus.
    component FieldLine: Rectangle {
        required property bool focused
        required property LecturePalette colors
        // Where the style draws it: 8 above the field's bottom edge.
        y: parent ? parent.height - height - 8 : 0
        implicitWidth: 120
        height: focused ? 2 : 1
        color: focused ? colors.accent : colors.border
    }
}
