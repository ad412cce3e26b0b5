import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The open invitation: the address to give another client, while the pane waits for it to connect.
SheetContent {
    id: inviting
    title: model.invitationTitle
    body: model.otherBody
    hasStop: true
    stopTitle: model.invitationCancelTitle || ""
    confirmIsDefault: true
    onStopClicked: model.stopWaiting()
    onEscapePressed: model.stopWaiting()
    onConfirmClicked: model.dismissSheet()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.gap6
        Text {
            text: inviting.model.addressLabel || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: inviteAddress.implicitHeight + 16
            radius: Theme.radiusControl
            color: QuorvelPalette.inset
            TextEdit {
                id: inviteAddress
                x: Theme.gap8
                y: Theme.gap8
                width: parent.width - 2 * Theme.gap8
                text: inviting.model.address
                readOnly: true
                selectByMouse: true
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
                color: QuorvelPalette.ink
            }
        }
        PushButton {
            small: true
            text: inviting.model.copiedAddress ? inviting.model.copiedTitle : inviting.model.copyTitle || ""
            onClicked: inviting.model.copyAddress()
        }
    }
}
