import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The consent question: the requester's mark and the title, the body, the note, and the two answers. Deny
// is the default (Return) and answers Escape too; only Authorize authorizes.
Item {
    id: view
    required property ConsentWindowController consent
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        x: Theme.gap20
        y: Theme.gap20
        width: view.width - 2 * Theme.gap20
        spacing: Theme.gap14

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.gap12
            Item {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Image {
                    objectName: "consentMark"
                    anchors.centerIn: parent
                    readonly property bool generic: view.consent.iconAssistant.length === 0
                    width: generic ? 26 : 32
                    height: generic ? 26 : 32
                    sourceSize.width: width
                    sourceSize.height: height
                    source: generic ? Icons.symbol("questionmark.app.dashed", QuorvelPalette.inkSecondary)
                                    : Icons.assistant(view.consent.iconAssistant, QuorvelPalette.inkSecondary)
                    Accessible.ignored: true
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: view.consent.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: QuorvelPalette.ink
            }
        }
        Text {
            Layout.fillWidth: true
            text: view.consent.body
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.ink
        }
        Text {
            Layout.fillWidth: true
            visible: view.consent.note.length > 0
            text: view.consent.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.gap4
            spacing: Theme.gap8
            Item { Layout.fillWidth: true }
            PushButton {
                objectName: "authorizeButton"
                text: view.consent.authorizeTitle
                onClicked: view.consent.authorize()
            }
            PushButton {
                id: denyButton
                objectName: "denyButton"
                prominent: true
                focus: true
                text: view.consent.denyTitle
                onClicked: view.consent.deny()
            }
        }
    }

    Component.onCompleted: denyButton.forceActiveFocus()

    Shortcut {
        sequences: ["Return", "Enter", "Escape"]
        onActivated: view.consent.deny()
    }
}
