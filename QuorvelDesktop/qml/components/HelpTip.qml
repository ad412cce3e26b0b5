import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A tooltip in plain text, shown after the usual pause while the pointer rests on its owner. It opens just
// below the pointer (`pointer`, in the owner's coordinates), never under it, so it never takes a click meant
// for what the pointer is on.
ToolTip {
    id: tip
    property point pointer
    delay: 600
    x: pointer.x
    y: pointer.y + 20
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.callout
        color: QuorvelPalette.ink
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: QuorvelPalette.raised
        border.color: QuorvelPalette.separator
        radius: 4
    }
}
