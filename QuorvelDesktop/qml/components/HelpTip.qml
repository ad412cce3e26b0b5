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
    // A long text wraps in a column that can be read, not across the window, and within a narrow window.
    width: Math.min(implicitWidth, 420, tip.parent ? tip.parent.Window.width - 12 : 420)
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
