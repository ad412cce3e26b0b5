import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The report of an assistant added: the restart note and the configuration shown once.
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
        PathEdit {
            Layout.fillWidth: true
            fullText: added.sheet?.snippetDestination ?? ""
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: snippet.implicitHeight + 16
            radius: Theme.radiusControl
            color: QuorvelPalette.inset
            PathEdit {
                id: snippet
                x: Theme.gap8
                y: Theme.gap8
                width: parent.width - 2 * Theme.gap8
                fullText: added.sheet?.snippetText ?? ""
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
                color: QuorvelPalette.ink
            }
        }
        PushButton {
            small: true
            text: added.model.copyTitle || ""
            onClicked: added.model.copySnippet(snippet.fullText)
        }
    }
}
