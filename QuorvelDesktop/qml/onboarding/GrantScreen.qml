import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One permission card of a pass: the app, what the assistant gains, the pass's progress, and the area that
// follows the card's state (ask, waiting, granted, refused). Return asks (or opens the settings of a
// refused app), Escape goes back, S skips. Each card starts with the keyboard, and its ring, on the button
// of its action, so that Return does what the ring shows.
FocusScope {
    id: grantScreen
    required property OnboardingFlowModel model
    readonly property var card: model.card
    readonly property string app: card.app || ""
    readonly property int cardState: model.cardState
    property bool reduceMotion: DesktopSettings.reduceMotion
    // In a short window (the first run's below the status window on a small screen) the card takes less air
    // and a smaller icon; what still does not fit scrolls.
    readonly property bool compact: height < 460
    // A granted or refused card is its own still screen once its state has finished appearing.
    readonly property string shownAs: cardState === OnboardingFlowModel.Granted ? "granted"
                                    : cardState === OnboardingFlowModel.Denied ? "denied" : "grant"
    readonly property bool settled: {
        const granted = stateLoader.item as GrantStateGranted
        return !granted || granted.settled
    }

    // The button of the card's action in its state area: the grant button, the refused card's button, the
    // granted card's Continue; none while the system is asked or where nothing here can grant the app.
    function mainButton() {
        const idle = stateLoader.item as GrantStateIdle
        const denied = stateLoader.item as GrantStateDenied
        const granted = stateLoader.item as GrantStateGranted
        return idle ? idle.mainButton : denied ? denied.mainButton : granted ? granted.mainButton : null
    }
    // Gives the keyboard to the card's button with its ring; to the card itself where it shows none.
    function takeKeyboard() {
        startedFor = app
        const button = mainButton()
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
        else
            grantScreen.forceActiveFocus()
    }
    // The card that has had its start: a new card, or the same one shown again, starts on its button, and
    // a new state takes the keyboard only from the state before it (never from Back or Skip).
    property string startedFor: ""
    function follow() {
        if (!grantScreen.activeFocus)
            return
        if (startedFor !== app || !(backButton.activeFocus || skipButton.activeFocus))
            takeKeyboard()
    }
    // The card's button shows its ring whenever it has the keyboard at the card's start, however it came there
    // (a window activated after the card took it, a pane given the keyboard after the card was made: opened
    // from the panel, say); a click leaves it without one.
    function ringStart() {
        const button = mainButton()
        if (button && button.activeFocus && startedFor === app && !button.visualFocus
                && button.focusReason !== Qt.MouseFocusReason)
            button.focusReason = Qt.TabFocusReason
    }
    Connections {
        target: grantScreen.Window
        function onActiveChanged() {
            if (grantScreen.Window.active)
                ringLater.restart()
        }
    }
    // After the focus change at hand has run its course, which sets the button's own reason last.
    Timer {
        id: ringLater
        interval: 0
        onTriggered: grantScreen.ringStart()
    }
    // A state area that changes with the card gives the keyboard again, to the new state's button.
    onAppChanged: follow()
    // The keyboard back in the card (its window active again after the file dialog, say): on its button.
    onActiveFocusChanged: {
        if (activeFocus) {
            follow()
            ringLater.restart()
        }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            grantScreen.model.confirmCard()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            grantScreen.model.back()
            event.accepted = true
        } else if (event.key === Qt.Key_S && event.modifiers === Qt.NoModifier) {
            grantScreen.model.skipCurrent()
            event.accepted = true
        }
    }

    Flickable {
        id: scroller
        objectName: "cardScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + column.y + column.bottomInset)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            readonly property real bottomInset: grantScreen.compact ? Theme.gap12 : Theme.gap24
            x: Theme.gap24
            y: grantScreen.compact ? Theme.gap12 : Theme.gap24
            width: scroller.width - 2 * Theme.gap24
            height: scroller.contentHeight - y - bottomInset
            spacing: 0

            // The pass's progress: the first run's step header, a capsule per card and "step of total".
            ColumnLayout {
                objectName: "progressHeader"
                Layout.fillWidth: true
                // Centred too when only the bar shows (no step header fills the width, as in the Apps pane).
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: grantScreen.compact ? Theme.gap12 : 28
                spacing: Theme.gap8
                WizardStepHeader {
                    Layout.fillWidth: true
                    visible: grantScreen.model.stepLabel.length > 0
                    label: grantScreen.model.stepLabel
                    index: grantScreen.model.stepIndex
                    total: grantScreen.model.stepTotal
                }
                PassCapsules {
                    objectName: "passBar"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(240, grantScreen.width - 48)
                    step: (grantScreen.card.index || 0) + 1
                    total: grantScreen.card.total || 0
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
                objectName: "cardIcon"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: grantScreen.compact ? 40 : 72
                Layout.preferredHeight: grantScreen.compact ? 40 : 72
                Layout.bottomMargin: grantScreen.compact ? Theme.gap8 : Theme.gap12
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
                text: grantScreen.card.benefit || ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.callout
                color: QuorvelPalette.inkSecondary
            }
            Item { Layout.fillHeight: true; Layout.minimumHeight: grantScreen.compact ? 8 : 16 }

            // The state area.
            Item {
                objectName: "stateArea"
                Layout.fillWidth: true
                Layout.preferredHeight: stateLoader.item ? (stateLoader.item as Item).implicitHeight : 0
                // Each state's own file, built afresh when the state changes and given this screen.
                Loader {
                    id: stateLoader
                    readonly property url file: grantScreen.cardState === OnboardingFlowModel.Awaiting ? "GrantStateAwaiting.qml"
                                              : grantScreen.cardState === OnboardingFlowModel.Granted ? "GrantStateGranted.qml"
                                              : grantScreen.cardState === OnboardingFlowModel.Denied ? "GrantStateDenied.qml"
                                              : "GrantStateIdle.qml"
                    function show() {
                        if (grantScreen.cardState === OnboardingFlowModel.Awaiting)
                            setSource(file)
                        else
                            setSource(file, {"screen": grantScreen})
                    }
                    anchors.horizontalCenter: parent.horizontalCenter
                    onLoaded: grantScreen.follow()
                    onFileChanged: show()
                    Component.onCompleted: show()
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: grantScreen.compact ? 8 : 16 }
            RowLayout {
                Layout.fillWidth: true
                PlainButton {
                    id: backButton
                    objectName: "grantBack"
                    text: OnboardingWords.back
                    onClicked: grantScreen.model.back()
                }
                Item { Layout.fillWidth: true }
                // A granted card goes on with its Continue: skipping it would mean nothing.
                PlainButton {
                    id: skipButton
                    objectName: "grantSkip"
                    visible: grantScreen.cardState !== OnboardingFlowModel.Granted
                    text: OnboardingWords.skip
                    onClicked: grantScreen.model.skipCurrent()
                }
            }
        }
    }
}
