import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The ask-a-doubt sheet from the bottom of the window: a title and a description, stamped with the
// time captured when it opened. A blank title sends nothing and keeps the sheet open.
Popup {
    id: sheet

    required property VideoPlayerScreenState screenState
    required property LecturePalette palette
    // Set by the fields themselves: ids inside the deferred contentItem would defeat the deferral.
    property TextField titleField: null
    property TextArea descriptionField: null

    function openForPosition() {
        screenState.questionForm.open(screenState.position)
        open()
        titleField.forceActiveFocus()
    }

    function submit() {
        if (screenState.questionForm.submit())
            close()
    }

    objectName: "askDoubtSheet"
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    width: parent ? Math.min(parent.width, 640) : 640
    height: parent ? Math.min(implicitHeight, parent.height * 9 / 16) : implicitHeight
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic } }

    background: Rectangle {
        color: sheet.palette.card
        radius: 16
        // Square bottom corners: the sheet sits on the window's bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: sheet.palette.card
        }
    }

    contentItem: Flickable {
        // The column is the only item in the flickable's content.
        implicitHeight: contentItem.children[0].implicitHeight + 32
        contentHeight: contentItem.children[0].implicitHeight + 32
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            x: 20
            y: 12
            width: parent.width - 40
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: sheet.palette.border
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 10
                    color: Qt.rgba(0, 0.784, 0.325, 0.15)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "question_answer"
                        size: 22
                        color: sheet.palette.accent
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: "Ask Instructor a Doubt"
                        font.bold: true
                        color: sheet.palette.text
                    }
                    Label {
                        objectName: "askDoubtLecture"
                        Layout.fillWidth: true
                        text: sheet.screenState.video.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        color: sheet.palette.secondaryText
                    }
                }
                Rectangle {
                    implicitWidth: children[0].implicitWidth + 14
                    implicitHeight: 28
                    radius: 6
                    color: sheet.palette.inputFill
                    Label {
                        objectName: "askDoubtTime"
                        anchors.centerIn: parent
                        text: "⏱ " + sheet.screenState.questionForm.timeLabel
                        font.bold: true
                        color: sheet.palette.accent
                    }
                }
            }
            Label {
                text: "Doubt Title"
                font.weight: Font.DemiBold
                color: sheet.palette.text
            }
            SheetField {
                objectName: "qaTitleField"
                colors: sheet.palette
                Component.onCompleted: sheet.titleField = this
                Layout.fillWidth: true
                placeholderText: "e.g. Can you explain the entry trigger on pullback?"
                text: sheet.screenState.questionForm.title
                onTextEdited: sheet.screenState.questionForm.title = text
            }
            Label {
                text: "Detailed Description"
                font.weight: Font.DemiBold
                color: sheet.palette.text
            }
            // Four lines show; a longer description scrolls, following the caret.
            ScrollView {
                objectName: "qaDescriptionScroll"
                Layout.fillWidth: true
                Layout.maximumHeight: sheet.descriptionField
                                      ? 4 * sheet.descriptionField.contentHeight / Math.max(1, sheet.descriptionField.lineCount)
                                        + sheet.descriptionField.topPadding + sheet.descriptionField.bottomPadding
                                      : 0

                TextArea {
                    objectName: "qaDescriptionField"
                    Component.onCompleted: sheet.descriptionField = this
                    placeholderText: "Explain what you tried, the exact chart candlestick, or where you need clarification..."
                    wrapMode: TextEdit.Wrap
                    text: sheet.screenState.questionForm.text
                    onTextChanged: if (text !== sheet.screenState.questionForm.text) sheet.screenState.questionForm.text = text
                    color: sheet.palette.text
                    placeholderTextColor: sheet.palette.hintText
                    padding: 12
                    background: Rectangle {
                        radius: 10
                        color: sheet.palette.page
                        border.width: sheet.descriptionField && sheet.descriptionField.activeFocus ? 2 : 1
                        border.color: sheet.descriptionField && sheet.descriptionField.activeFocus
                                      ? sheet.palette.accent : sheet.palette.border
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 10
                Button {
                    objectName: "cancelQaButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    flat: true
                    text: "Cancel"
                    font.capitalization: Font.MixedCase
                    Material.foreground: sheet.palette.secondaryText
                    onClicked: sheet.close()
                    background: Rectangle {
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: sheet.palette.border
                    }
                }
                Button {
                    objectName: "submitQaButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    highlighted: true
                    Material.accent: sheet.palette.accent
                    text: "Submit Doubt"
                    onClicked: sheet.submit()
                    contentItem: RowLayout {
                        spacing: 6
                        Item { Layout.fillWidth: true }
                        Label {
                            text: "Submit Doubt"
                            font.bold: true
                            color: "white"
                        }
                        MaterialIcon {
                            name: "send"
                            size: 18
                            color: "white"
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }
    }

    component SheetField: TextField {
        id: field
        required property LecturePalette colors
        color: field.colors.text
        placeholderTextColor: field.colors.hintText
        padding: 12
        background: Rectangle {
            radius: 10
            color: field.colors.page
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? field.colors.accent : field.colors.border
        }
    }
}
