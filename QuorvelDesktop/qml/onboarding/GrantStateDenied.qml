import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A refused permission card: how to give the permission after all, and the button that opens the app's
// settings (or asks again), or why neither can be done from here.
Rectangle {
    id: denied
    // The card's screen.
    required property GrantScreen screen
    objectName: "deniedState"
    implicitWidth: Math.min(432, denied.screen.width - 48)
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
            text: denied.screen.card.guidance || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ProminentButton {
            objectName: "deniedButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: denied.screen.unreachable.length === 0
            large: false
            text: denied.screen.hasSettingsPage ? OnboardingWords.deniedButton(denied.screen.app)
                                                : OnboardingWords.grantButton(denied.screen.app)
            onClicked: denied.screen.primary()
        }
        Text {
            objectName: "unreachableLine"
            width: parent.width
            visible: denied.screen.unreachable.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: denied.screen.unreachable
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
    }
}
