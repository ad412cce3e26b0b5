import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A granted permission card: the tick that grows in, the line that says so, and the way on.
Column {
    id: check
    // The card's screen.
    required property GrantScreen screen
    objectName: "grantedState"
    property bool appeared: false
    readonly property bool settled: appeared && mark.scale === 1 && mark.opacity === 1
    // The button that does the card's action, which a card shown again gives the keyboard.
    readonly property Item mainButton: grantedContinue
    spacing: Theme.gap8
    Component.onCompleted: appeared = true
    Symbol {
        id: mark
        anchors.horizontalCenter: parent.horizontalCenter
        name: "checkmark.circle.fill"
        size: check.screen.compact ? 32 : 44
        color: QuorvelPalette.positive
        secondary: QuorvelPalette.onBrand
        scale: check.appeared ? 1 : 0.4
        opacity: check.appeared ? 1 : 0
        Behavior on scale {
            NumberAnimation { duration: check.screen.reduceMotion ? 100 : 350
                              easing.type: check.screen.reduceMotion ? Easing.InOutQuad : Easing.OutBack }
        }
        Behavior on opacity { NumberAnimation { duration: check.screen.reduceMotion ? 100 : 250 } }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: OnboardingWords.grantedLine(check.screen.app)
        textFormat: Text.PlainText
        font.pixelSize: Theme.callout
        font.weight: Font.Medium
        color: QuorvelPalette.ink
    }
    // The way on that keeps the grant (Return does the same).
    ProminentButton {
        id: grantedContinue
        objectName: "grantedContinue"
        anchors.horizontalCenter: parent.horizontalCenter
        large: false
        text: OnboardingWords.assistantsContinue
        onClicked: check.screen.model.continueFromGranted()
    }
}
