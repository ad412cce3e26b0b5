import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The report of an assistant added: the restart note and the configuration shown once, its token masked
// until Reveal.
SheetContent {
    id: added
    title: sheet?.title ?? ""
    body: sheet?.summary ?? ""
    confirmIsDefault: true
    onConfirmClicked: model.dismissSheet()

    Text {
        Layout.fillWidth: true
        visible: !!added.sheet?.restartNote
        text: added.sheet?.restartNote ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
    }
    ColumnLayout {
        visible: !!added.sheet?.snippetText
        Layout.fillWidth: true
        spacing: Theme.gap6
        // Where the configuration goes, and beside it, for a configuration that carries the token, the Reveal
        // that shows the token the configuration holds masked, as the assistant's page does. Above the
        // configuration, so that revealing a longer token moves neither it nor the button.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(destination.implicitHeight, revealButton.visible ? revealButton.implicitHeight : 0)
            PathEdit {
                id: destination
                objectName: "snippetDestination"
                width: parent.width - (revealButton.visible ? revealButton.width + Theme.gap8 : 0)
                y: Math.max(0, (parent.height - implicitHeight) / 2)
                fullText: added.sheet?.snippetDestination ?? ""
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
            PushButton {
                id: revealButton
                objectName: "revealToken"
                anchors.right: parent.right
                small: true
                visible: !!added.sheet?.holdsSecret
                readonly property bool revealed: !!added.sheet?.isTokenRevealed
                text: (revealed ? added.model.hideTitle : added.model.revealTitle) || ""
                // As wide as its wider title, so that revealing moves nothing.
                width: Math.max(revealWidth.advanceWidth, hideWidth.advanceWidth) + leftPadding + rightPadding
                TextMetrics {
                    id: revealWidth
                    font: revealButton.font
                    text: added.model.revealTitle || ""
                }
                TextMetrics {
                    id: hideWidth
                    font: revealButton.font
                    text: added.model.hideTitle || ""
                }
                onClicked: added.model.revealSheetToken(!revealed)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: snippet.implicitHeight + 16
            radius: Theme.radiusControl
            color: QuorvelPalette.inset
            PathEdit {
                id: snippet
                objectName: "configuration"
                x: Theme.gap8
                y: Theme.gap8
                width: parent.width - 2 * Theme.gap8
                fullText: added.sheet?.snippetText ?? ""
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
                color: QuorvelPalette.ink
            }
        }
        // The copy is the configuration as written, token and all, masked or not.
        PushButton {
            objectName: "copyConfiguration"
            small: true
            text: added.model.copyTitle || ""
            onClicked: added.model.copySnippet()
        }
    }
}
