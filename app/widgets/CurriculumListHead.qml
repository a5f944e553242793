import QtQuick
import QtQuick.Layouts
import Velcarion

// What a course tab's list shows above its cards: the search field and, for a student without
// access, the enrolment banner. It is placed in the list's content, above its first row (the list
// leaves its height as top margin), so it scrolls with the cards.
ColumnLayout {
    id: head

    required property ScreenPalette colors
    property color accent: colors.accent
    property string searchText
    property bool enrolled: true
    property string bannerHeading
    property string bannerParagraph
    property bool bannerShadowed: false

    signal searchEdited(string text)
    signal enrollClicked()
    signal refreshClicked()

    spacing: 12

    Item { implicitHeight: 4 }
    CurriculumSearchField {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        colors: head.colors
        accent: head.accent
        text: head.searchText
        onTextEdited: head.searchEdited(text)
    }
    EnrolmentBanner {
        objectName: "enrolmentBanner"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: !head.enrolled
        colors: head.colors
        accent: head.accent
        heading: head.bannerHeading
        paragraph: head.bannerParagraph
        shadowed: head.bannerShadowed
        onEnrollClicked: head.enrollClicked()
        onRefreshClicked: head.refreshClicked()
    }
}
