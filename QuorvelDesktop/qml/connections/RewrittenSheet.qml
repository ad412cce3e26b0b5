import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The report of the assistants rewritten after a reissue, a revoke or a change of mode, with a warning box
// when some assistant was missed.
SheetContent {
    id: rewritten
    title: sheet?.title ?? ""
    body: sheet?.body ?? ""
    bodySecondary: true
    confirmIsDefault: true
    onConfirmClicked: model.dismissSheet()

    Rectangle {
        visible: !!rewritten.sheet?.warning
        Layout.fillWidth: true
        implicitHeight: warningText.implicitHeight + 26
        radius: Theme.radiusBox
        color: Qt.rgba(QuorvelPalette.attention.r, QuorvelPalette.attention.g, QuorvelPalette.attention.b, 0.12)
        border.color: Qt.rgba(QuorvelPalette.attention.r, QuorvelPalette.attention.g, QuorvelPalette.attention.b, 0.35)
        border.width: Theme.hairline
        Text {
            id: warningText
            x: Theme.gap13
            y: Theme.gap13
            width: parent.width - 2 * Theme.gap13
            text: LineBreaks.path(rewritten.sheet?.warning ?? "")
            Accessible.name: rewritten.sheet?.warning ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.ink
        }
    }
}
