import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The app grid of the first run: one card per app, Skip and Continue (Return). With the re-entry model the
// screen is the Apps pane instead.
FocusScope {
    id: gridScreen
    required property OnboardingFlowModel model

    // The grid starts with the keyboard, and its ring, on its first card once its window is active, so that
    // Space ticks the card the ring shows; once only, and not over a card chosen since.
    property bool ringGiven: false
    function ringFirstCard() {
        const first = cards.firstCard
        if (ringGiven || model.isReentry || !Window.active || !first)
            return
        ringGiven = true
        if (first.activeFocus && first.focusReason !== Qt.MouseFocusReason)
            first.focusReason = Qt.TabFocusReason
    }
    onActiveFocusChanged: {
        if (activeFocus)
            ringLater.restart()
    }
    Connections {
        target: gridScreen.Window
        function onActiveChanged() {
            if (gridScreen.Window.active && gridScreen.activeFocus)
                ringLater.restart()
        }
    }
    // After the focus change at hand has run its course, which sets the card's own reason last.
    Timer {
        id: ringLater
        interval: 0
        onTriggered: gridScreen.ringFirstCard()
    }

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !gridScreen.model.isReentry) {
            if (gridScreen.model.canContinue)
                gridScreen.model.continueFromGrid()
            event.accepted = true
        }
    }

    // With the re-entry model: the Apps pane, built once over the flow.
    Loader {
        anchors.fill: parent
        active: gridScreen.model.isReentry
        focus: active
        Component.onCompleted: {
            if (active)
                setSource("AppsPaneSplit.qml", {"model": gridScreen.model})
        }
    }

    ColumnLayout {
        visible: !gridScreen.model.isReentry
        anchors.fill: parent
        anchors.margins: Theme.gap24
        spacing: 0

        WizardStepHeader {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap12
            visible: gridScreen.model.stepLabel.length > 0
            label: gridScreen.model.stepLabel
            index: gridScreen.model.stepIndex
            total: gridScreen.model.stepTotal
        }
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap4
            text: OnboardingWords.gridHeadline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title
            font.weight: Font.Bold
            color: QuorvelPalette.ink
        }
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap16
            text: OnboardingWords.gridSubtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ScrollView {
            id: scroll
            objectName: "gridScroll"
            focus: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            // Room around the cards for the focused card's ring, which the clip would cut otherwise.
            contentHeight: cards.height + 8
            AppCardGrid {
                id: cards
                // As many columns of at least 118 points as fit, 9 points apart.
                readonly property int count: Math.max(1, Math.floor((scroll.availableWidth - 8 + 9) / (118 + 9)))
                x: Theme.gap4
                y: Theme.gap4
                width: scroll.availableWidth - 8
                columns: count
                flowModel: gridScreen.model
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: Theme.gap8
            visible: gridScreen.model.justDisabled.length > 0
            text: OnboardingWords.intentOffFootnote(gridScreen.model.justDisabled)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.gap16
            PlainButton {
                objectName: "gridSkip"
                text: OnboardingWords.gridSkip
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: OnboardingWords.gridSkipFootnote
                onClicked: gridScreen.model.skipGrid()
            }
            Item { Layout.fillWidth: true }
            ProminentButton {
                objectName: "gridContinue"
                text: gridScreen.model.continueTitle
                enabled: gridScreen.model.canContinue
                onClicked: gridScreen.model.continueFromGrid()
            }
        }
    }
}
