import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A refused permission card as the model words it: how to give the permission after all and the button that
// does the card's action, or only the line that says the app stays off where this system offers no way.
Rectangle {
    id: denied
    // The card's screen.
    required property GrantScreen screen
    objectName: "deniedState"
    // The button that does the card's action, which a new card gives the keyboard; none where the card
    // offers no way to grant it.
    readonly property Item mainButton: deniedButton.visible ? deniedButton : null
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
            visible: text.length > 0
            text: denied.screen.card.headline || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: QuorvelPalette.ink
        }
        Text {
            width: parent.width
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: denied.screen.card.guidance || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ProminentButton {
            id: deniedButton
            objectName: "deniedButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text.length > 0
            large: false
            text: denied.screen.card.button || ""
            onClicked: denied.screen.model.confirmCard()
        }
        Text {
            objectName: "unreachableLine"
            width: parent.width
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: denied.screen.card.unreachable || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
    }
}
