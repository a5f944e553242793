pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velcarion

// The course's sales and enrolment page: the plans, the curriculum overview and the bottom bar
// with the enrol button. Behaviour lives in MasterclassDetailScreenState.
Page {
    id: page
    objectName: "masterclassDetailScreen"

    readonly property alias screenState: screenState

    ScreenPalette {
        id: pagePalette
        dark: VelcarionApp.themeProvider.isDark
    }

    MasterclassDetailScreenState {
        id: screenState
        navigator: VelcarionApp.navigator
        orderProvider: VelcarionApp.orderProvider
        authProvider: VelcarionApp.authProvider
        paymentConfirmations: VelcarionApp.paymentConfirmations
    }

    background: Rectangle {
        color: pagePalette.page
    }

    PageBackActions {
        onBack: VelcarionApp.navigator.pop()
    }

    header: PageTopBar {
        title: "Masterclass Video Course"
        colors: pagePalette
        onBack: VelcarionApp.navigator.pop()
    }

    Flickable {
        id: scroller
        objectName: "detailScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(scroller.width - 32, 720)
            spacing: 12

            // The course header.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: headerColumn.implicitHeight + 40
                radius: 16
                color: pagePalette.card
                border.color: pagePalette.outline
                border.width: 1

                ColumnLayout {
                    id: headerColumn
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12

                    Rectangle {
                        implicitWidth: chipLabel.implicitWidth + 20
                        implicitHeight: chipLabel.implicitHeight + 8
                        radius: 6
                        color: Qt.alpha(pagePalette.accent, 0.15)
                        Label {
                            id: chipLabel
                            objectName: "courseChip"
                            anchors.centerIn: parent
                            text: "13 MODULES • 75 LESSONS"
                            color: pagePalette.accent
                            font.pixelSize: 11
                            font.bold: true
                            font.letterSpacing: 0.5
                        }
                    }
                    Label {
                        objectName: "courseTitle"
                        Layout.fillWidth: true
                        text: "Velcarion Program: The Full Equity Trading Video Series"
                        color: pagePalette.text
                        font.pixelSize: 22
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            Label {
                objectName: "planHeading"
                Layout.topMargin: 12
                text: "Select Validity Plan"
                color: pagePalette.text
                font.pixelSize: 18
                font.bold: true
            }

            Repeater {
                objectName: "planRepeater"
                model: screenState.planModel

                delegate: PlanCard {
                    required property int index
                    objectName: "planCard" + years
                    Layout.fillWidth: true
                    colors: pagePalette
                    // Locked while a purchase runs: it is for the plan pressed.
                    enabled: !screenState.isProcessing
                    opacity: enabled || selected ? 1 : 0.5
                    onClicked: screenState.selectPlan(years)
                }
            }

            Label {
                objectName: "curriculumHeading"
                Layout.topMargin: 12
                text: "Curriculum Overview (13 Modules)"
                color: pagePalette.text
                font.pixelSize: 18
                font.bold: true
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: moduleColumn.implicitHeight + 16
                radius: 12
                color: pagePalette.card
                border.color: pagePalette.outline
                border.width: 1

                ColumnLayout {
                    id: moduleColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 0

                    Repeater {
                        objectName: "moduleRepeater"
                        model: CurriculumOverviewModel {}

                        delegate: ModuleRow {
                            required property int index
                            objectName: "moduleRow" + index
                            Layout.fillWidth: true
                            colors: pagePalette
                        }
                    }
                }
            }
        }
    }

    footer: Rectangle {
        objectName: "bottomBar"
        implicitHeight: barColumn.implicitHeight + 32
        color: pagePalette.card

        Rectangle {
            width: parent.width
            height: 1
            color: pagePalette.outline
        }

        ColumnLayout {
            id: barColumn
            anchors.fill: parent
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            anchors.leftMargin: Math.max(16, (parent.width - 720) / 2)
            anchors.rightMargin: Math.max(16, (parent.width - 720) / 2)
            spacing: 8

            // While the checkout is open in the browser: where the payment goes on, and a way out here.
            RowLayout {
                objectName: "browserPaymentNote"
                Layout.fillWidth: true
                visible: screenState.paymentInBrowser
                spacing: 12
                MaterialIcon {
                    name: "open_in_browser"
                    color: pagePalette.accent
                }
                Label {
                    objectName: "browserPaymentText"
                    Layout.fillWidth: true
                    text: "The payment continues in your browser."
                    color: pagePalette.text
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "cancelPaymentButton"
                    text: "Cancel"
                    flat: true
                    Material.foreground: pagePalette.accent
                    onClicked: screenState.cancelPayment()
                }
            }

            RowLayout {
                id: barRow
                Layout.fillWidth: true
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "selectedPlanLabel"
                        Layout.fillWidth: true
                        text: screenState.selectedPlanText
                        color: pagePalette.secondaryText
                        font.pixelSize: 13
                    }
                    Label {
                        objectName: "selectedPriceLabel"
                        Layout.fillWidth: true
                        text: screenState.selectedPriceText
                        color: pagePalette.accent
                        font.pixelSize: 26
                        font.bold: true
                    }
                }

                Button {
                    id: enrollButton
                    objectName: "enrollButton"
                    enabled: !screenState.isProcessing
                    text: "Enroll & Start Watching"
                    highlighted: true
                    Material.background: pagePalette.accent
                    Material.foreground: "#FFFFFF"
                    implicitHeight: 52
                    leftPadding: 24
                    rightPadding: 24
                    Accessible.name: screenState.isProcessing ? "Enrolling" : text
                    onClicked: screenState.enroll()

                    contentItem: Label {
                        text: enrollButton.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: "#FFFFFF"
                        font.pixelSize: 15
                        font.bold: true
                        opacity: screenState.isProcessing ? 0 : 1 // the spinner shows in its place
                    }

                    BusyIndicator {
                        objectName: "enrollSpinner"
                        anchors.centerIn: parent
                        visible: screenState.isProcessing
                        running: visible
                        width: 28
                        height: 28
                        padding: 0
                        Material.accent: pagePalette.accent
                    }
                }
            }
        }
    }
}
