import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A permission card while the system's question is open.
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
