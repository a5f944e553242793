pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velcarion

// The third tab: the module's questions to the instructor with their answers, newest first, and
// asking a new one stamped with the current position.
Item {
    id: tab

    required property VideoPlayerScreenState screenState
    required property NotesQaProvider notesQaProvider
    required property LecturePalette palette

    objectName: "qaTab"

    AskDoubtSheet {
        id: sheet
        screenState: tab.screenState
        palette: tab.palette
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        AbstractButton {
            id: askButton
            objectName: "askDoubtButton"
            // A click leaves the keyboard with the page (Space, Escape), as the video controls do.
            focusPolicy: Qt.TabFocus
            Layout.fillWidth: true
            implicitHeight: 44
            text: "Ask Instructor a Doubt"
            Accessible.name: text
            onClicked: sheet.openForPosition()
            background: Rectangle {
                radius: 10
                color: tab.palette.card
                border.width: 1
                border.color: tab.palette.border
                opacity: askButton.down ? 0.8 : 1
            }
            contentItem: Item {
                RowLayout {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon {
                        name: "help"
                        size: 20
                        color: tab.palette.online
                    }
                    Label {
                        text: askButton.text
                        font.bold: true
                        color: tab.palette.online
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "qaLoading"
                anchors.centerIn: parent
                visible: tab.notesQaProvider.isLoadingQa
                running: visible
            }

            ListView {
                id: list
                objectName: "qaList"
                anchors.fill: parent
                visible: !tab.notesQaProvider.isLoadingQa && count > 0
                clip: true
                spacing: 8
                model: tab.notesQaProvider.questionModel
                ScrollBar.vertical: ScrollBar {}

                delegate: Rectangle {
                    id: card
                    required property var question
                    required property int index
                    property bool expanded: false
                    readonly property var answers: question.answers

                    objectName: "questionCard" + index
                    width: ListView.view.width
                    implicitHeight: cardColumn.implicitHeight
                    radius: 10
                    color: tab.palette.card
                    border.width: 1
                    border.color: tab.palette.border

                    CardLift {
                        dark: tab.palette.dark
                        radius: 10
                    }

                    ColumnLayout {
                        id: cardColumn
                        width: parent.width
                        spacing: 0

                        AbstractButton {
                            id: header
                            objectName: "questionHeader"
                            focusPolicy: Qt.TabFocus
                            Layout.fillWidth: true
                            implicitHeight: implicitContentHeight + 24
                            Accessible.name: card.question.title
                            onClicked: card.expanded = !card.expanded
                            contentItem: Item {
                                implicitHeight: children[0].implicitHeight
                                RowLayout {
                                    x: 12
                                    y: 12
                                    width: parent.width - 24
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Label {
                                            objectName: "questionTitle"
                                            Layout.fillWidth: true
                                            text: card.question.title
                                            wrapMode: Text.WordWrap
                                            font.bold: true
                                            color: tab.palette.text
                                        }
                                        Label {
                                            objectName: "questionSubtitle"
                                            Layout.fillWidth: true
                                            text: "By " + card.question.author + " • " + card.answers.length + " answers"
                                            elide: Text.ElideRight
                                            font.pixelSize: 12
                                            color: tab.palette.secondaryText
                                        }
                                    }
                                    MaterialIcon {
                                        name: card.expanded ? "expand_less" : "expand_more"
                                        color: card.expanded ? tab.palette.accent : tab.palette.secondaryText
                                    }
                                }
                            }
                        }

                        ColumnLayout {
                            objectName: "questionBody"
                            visible: card.expanded
                            Layout.fillWidth: true
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                            Layout.bottomMargin: 12
                            spacing: 8

                            Label {
                                objectName: "questionDescription"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: card.question.description
                                wrapMode: Text.WordWrap
                                color: tab.palette.secondaryText
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: tab.palette.border
                            }
                            Repeater {
                                model: card.answers
                                delegate: Rectangle {
                                    id: answerBox
                                    required property var modelData
                                    Layout.fillWidth: true
                                    implicitHeight: answerText.implicitHeight + 16
                                    radius: 8
                                    color: tab.palette.inputFill
                                    Label {
                                        id: answerText
                                        objectName: "answerText"
                                        x: 8
                                        y: 8
                                        width: parent.width - 16
                                        text: answerBox.modelData.author + ": " + answerBox.modelData.content
                                        wrapMode: Text.WordWrap
                                        color: tab.palette.text
                                    }
                                }
                            }
                            Label {
                                objectName: "awaitingAnswer"
                                visible: card.answers.length === 0
                                text: "Waiting for instructor review..."
                                font.pixelSize: 12
                                color: tab.palette.amber
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "qaEmpty"
                anchors.centerIn: parent
                visible: !tab.notesQaProvider.isLoadingQa && list.count === 0
                text: "No Q&A yet for this module"
                color: tab.palette.secondaryText
            }
        }
    }
}
