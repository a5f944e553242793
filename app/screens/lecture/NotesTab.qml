pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velcarion

// The second tab: the student's time-stamped notes on this lecture, newest first; a tap on a note
// jumps the video to its time; a note is added at the current position.
Item {
    id: tab

    required property VideoPlayerScreenState screenState
    required property NotesQaProvider notesQaProvider
    required property LecturePalette palette

    objectName: "notesTab"

    AddNoteDialog {
        id: dialog
        screenState: tab.screenState
        palette: tab.palette
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        AbstractButton {
            id: addButton
            objectName: "addNoteButton"
            // A click leaves the keyboard with the page (Space, Escape), as the video controls do.
            focusPolicy: Qt.TabFocus
            Layout.fillWidth: true
            implicitHeight: 44
            // Not followed while the tab is hidden: a hidden change would still cost the window a frame.
            Binding on text {
                value: "Add Note at " + LectureFormat.formatDuration(tab.screenState.position)
                when: tab.visible
                restoreMode: Binding.RestoreNone
            }
            Accessible.name: text
            onClicked: dialog.openForPosition()
            background: Rectangle {
                radius: 10
                color: tab.palette.card
                border.width: 1
                border.color: tab.palette.border
                opacity: addButton.down ? 0.8 : 1
            }
            contentItem: Item {
                RowLayout {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon {
                        name: "add"
                        size: 20
                        color: tab.palette.accent
                    }
                    Label {
                        objectName: "addNoteLabel"
                        text: addButton.text
                        font.bold: true
                        color: tab.palette.accent
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "notesLoading"
                anchors.centerIn: parent
                visible: tab.notesQaProvider.isLoadingNotes
                running: visible
            }

            ListView {
                id: list
                objectName: "notesList"
                anchors.fill: parent
                visible: !tab.notesQaProvider.isLoadingNotes && count > 0
                clip: true
                spacing: 8
                reuseItems: true
                model: tab.notesQaProvider.noteModel
                ScrollBar.vertical: ScrollBar {}

                delegate: AbstractButton {
                    id: card
                    required property var note
                    required property int index

                    objectName: "noteCard" + index
                    // A click leaves the keyboard with the page; Tab reaches the card.
                    focusPolicy: Qt.TabFocus
                    width: ListView.view.width
                    implicitHeight: implicitContentHeight + 24
                    Accessible.name: note.title
                    onClicked: tab.screenState.seekToNote(note.videoTimestamp)

                    background: Rectangle {
                        radius: 10
                        color: tab.palette.card
                        // Marked while Tab has brought the keyboard here.
                        border.width: card.visualFocus ? 2 : 1
                        border.color: card.visualFocus ? tab.palette.accent : tab.palette.border
                        opacity: card.down ? 0.85 : 1
                        CardLift {
                            dark: tab.palette.dark
                            radius: 10
                        }
                    }
                    contentItem: Item {
                        implicitHeight: children[0].implicitHeight
                        RowLayout {
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 12
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: children[0].implicitWidth + 14
                                implicitHeight: 26
                                radius: 6
                                color: Qt.rgba(0, 0.784, 0.325, 0.15)
                                Label {
                                    objectName: "noteStamp"
                                    anchors.centerIn: parent
                                    text: card.note.formattedTimestamp
                                    font.bold: true
                                    color: tab.palette.accent
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "noteTitle"
                                    Layout.fillWidth: true
                                    text: card.note.title
                                    wrapMode: Text.Wrap
                                    font.weight: Font.DemiBold
                                    color: tab.palette.text
                                }
                                Label {
                                    objectName: "noteContent"
                                    Layout.fillWidth: true
                                    visible: text !== ""
                                    text: card.note.content
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    color: tab.palette.secondaryText
                                }
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "notesEmpty"
                anchors.centerIn: parent
                visible: !tab.notesQaProvider.isLoadingNotes && list.count === 0
                text: "No notes yet for this lecture"
                color: tab.palette.secondaryText
            }
        }
    }
}
