import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One permission card of a pass: the app, what the assistant gains, the pass's progress, and the area that
// follows the card's state (ask, waiting, granted, refused). Return asks (or opens the settings of a
// refused app), Escape goes back, S skips.
FocusScope {
    id: grantScreen
    required property OnboardingFlowModel model
    readonly property var card: model.card
    readonly property string app: card.app || ""
    readonly property string state: card.state || "idle"
    readonly property bool hasSettingsPage: OnboardingWords.hasSettingsPage(app)
    // Set where the app's settings page is one this system cannot open.
    readonly property string unreachable: OnboardingWords.unreachable(app)
    property bool reduceMotion: DesktopSettings.reduceMotion
    // A granted or refused card is its own still screen once its state has finished appearing.
    readonly property string shownAs: state === "granted" || state === "denied" ? state : "grant"
    readonly property bool settled: !stateLoader.item || stateLoader.item.settled !== false

    function primary() {
        if (state === "idle")
            model.allow()
        else if (state === "denied")
            hasSettingsPage ? model.openSettingsForCurrent()
                : unreachable.length > 0 ? model.skipCard() : model.allow()
        else if (state === "granted")
            model.continueCard()
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            grantScreen.primary()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            grantScreen.model.goBack()
            event.accepted = true
        } else if (event.key === Qt.Key_S && event.modifiers === Qt.NoModifier) {
            grantScreen.model.skipCard()
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.gap24
        spacing: 0

        // The pass's progress: the first run's step header, a capsule per card and "step of total".
        ColumnLayout {
            objectName: "progressHeader"
            Layout.fillWidth: true
            // Centred too when only the bar shows (no step header fills the width, as in the Apps pane).
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 28
            spacing: Theme.gap8
            WizardStepHeader {
                Layout.fillWidth: true
                visible: grantScreen.model.stepLabel.length > 0
                label: grantScreen.model.stepLabel
                index: grantScreen.model.stepIndex
                total: grantScreen.model.stepTotal
            }
            Row {
                objectName: "passBar"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(240, grantScreen.width - 48)
                spacing: Theme.gap4
                Repeater {
                    model: grantScreen.card.total
                    Rectangle {
                        required property int index
                        readonly property int number: index + 1
                        readonly property int step: grantScreen.card.index + 1
                        objectName: "capsule" + number
                        width: (parent.width - (grantScreen.card.total - 1) * 4) / grantScreen.card.total
                        height: 4
                        radius: 2
                        color: number <= step ? QuorvelPalette.brandInk : QuorvelPalette.inset
                        opacity: number === step ? 0.4 : 1
                    }
                }
            }
            Text {
                objectName: "grantProgress"
                Layout.alignment: Qt.AlignHCenter
                text: OnboardingWords.grantProgress(grantScreen.card.index + 1, grantScreen.card.total)
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
            Layout.bottomMargin: Theme.gap12
            sourceSize.width: 72
            sourceSize.height: 72
            source: grantScreen.app.length > 0 ? Icons.app(grantScreen.app) : ""
            Accessible.ignored: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.gap8
            text: grantScreen.card.name || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.title
            font.weight: Font.Bold
            color: QuorvelPalette.ink
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(380, grantScreen.width - 48)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: OnboardingWords.grantBenefit(grantScreen.app)
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        Text {
            readonly property string line: OnboardingWords.grantSideEffect(grantScreen.app)
            objectName: "sideEffect"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(380, grantScreen.width - 48)
            Layout.topMargin: Theme.gap6
            visible: line.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: line
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 16 }

        // The state area.
        Item {
            objectName: "stateArea"
            Layout.fillWidth: true
            Layout.preferredHeight: stateLoader.item ? stateLoader.item.implicitHeight : 0
            Loader {
                id: stateLoader
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: grantScreen.state === "awaiting" ? awaiting
                               : grantScreen.state === "granted" ? granted
                               : grantScreen.state === "denied" ? denied : idle
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 16 }
        RowLayout {
            Layout.fillWidth: true
            PlainButton {
                objectName: "grantBack"
                text: OnboardingWords.back
                onClicked: grantScreen.model.goBack()
            }
            Item { Layout.fillWidth: true }
            // A granted card goes on with its Continue: skipping it would mean nothing.
            PlainButton {
                objectName: "grantSkip"
                visible: grantScreen.state !== "granted"
                text: OnboardingWords.skip
                onClicked: grantScreen.model.skipCard()
            }
        }
    }

    Component {
        id: idle
        Column {
            objectName: "idleState"
            spacing: Theme.gap8
            ProminentButton {
                objectName: "grantButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: OnboardingWords.grantButton(grantScreen.app)
                onClicked: grantScreen.model.allow()
            }
            Text {
                objectName: "grantHint"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: grantScreen.model.grantHint.length > 0
                text: grantScreen.model.grantHint
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
    }
    Component {
        id: awaiting
        Column {
            objectName: "awaitingState"
            spacing: Theme.gap8
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: 22
                implicitHeight: 22
                running: true
            }
            Text {
                text: OnboardingWords.awaiting
                textFormat: Text.PlainText
                font.pixelSize: Theme.callout
                color: QuorvelPalette.inkSecondary
            }
        }
    }
    Component {
        id: granted
        Column {
            id: check
            objectName: "grantedState"
            property bool appeared: false
            readonly property bool settled: appeared && mark.scale === 1 && mark.opacity === 1
            spacing: Theme.gap8
            Component.onCompleted: appeared = true
            Symbol {
                id: mark
                anchors.horizontalCenter: parent.horizontalCenter
                name: "checkmark.circle.fill"
                size: 44
                color: QuorvelPalette.positive
                secondary: QuorvelPalette.onBrand
                scale: check.appeared ? 1 : 0.4
                opacity: check.appeared ? 1 : 0
                Behavior on scale {
                    NumberAnimation { duration: grantScreen.reduceMotion ? 100 : 350
                                      easing.type: grantScreen.reduceMotion ? Easing.InOutQuad : Easing.OutBack }
                }
                Behavior on opacity { NumberAnimation { duration: grantScreen.reduceMotion ? 100 : 250 } }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: OnboardingWords.grantedLine(grantScreen.app)
                textFormat: Text.PlainText
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: QuorvelPalette.ink
            }
            // The way on that keeps the grant (Return does the same).
            ProminentButton {
                objectName: "grantedContinue"
                anchors.horizontalCenter: parent.horizontalCenter
                large: false
                text: OnboardingWords.assistantsContinue
                onClicked: grantScreen.model.continueCard()
            }
        }
    }
    Component {
        id: denied
        Rectangle {
            objectName: "deniedState"
            implicitWidth: Math.min(432, grantScreen.width - 48)
            implicitHeight: box.implicitHeight + 32
            radius: Theme.radiusBox
            color: Qt.rgba(1, 0.23, 0.19, 0.06)
            Column {
                id: box
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: Theme.gap10
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: OnboardingWords.deniedHeadline
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.ink
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: grantScreen.card.guidance || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
                ProminentButton {
                    objectName: "deniedButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: grantScreen.unreachable.length === 0
                    large: false
                    text: grantScreen.hasSettingsPage ? OnboardingWords.deniedButton(grantScreen.app)
                                                      : OnboardingWords.grantButton(grantScreen.app)
                    onClicked: grantScreen.primary()
                }
                Text {
                    objectName: "unreachableLine"
                    width: parent.width
                    visible: grantScreen.unreachable.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: grantScreen.unreachable
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: QuorvelPalette.ink
                }
            }
        }
    }
}
