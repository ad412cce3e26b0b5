import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A permission card before asking: the button that asks, and the hint under it when there is one.
Column {
    id: idle
    // The card's screen.
    required property GrantScreen screen
    objectName: "idleState"
    // The button that does the card's action, which a new card gives the keyboard.
    readonly property Item mainButton: grantButton
    spacing: Theme.gap8
    ProminentButton {
        id: grantButton
        objectName: "grantButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: OnboardingWords.grantButton(idle.screen.app)
        onClicked: idle.screen.model.allowCurrent()
    }
    Text {
        objectName: "grantHint"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: idle.screen.model.grantHint.length > 0
        text: idle.screen.model.grantHint
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
