import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A tooltip in plain text, shown after the usual pause while the pointer rests on its owner. It opens just
// below the pointer (`pointer`, in the owner's coordinates), or just above it where the window has no room
// below, and as far left of it as the window's right edge asks, never further: close to the pointer and
// never under it, so it never takes a click meant for what the pointer is on.
ToolTip {
    id: tip
    property point pointer
    // The gap kept to the pointer and to the window's edges.
    readonly property real gap: 6
    readonly property Item owner: tip.parent
    readonly property real windowWidth: owner && owner.Window.window ? owner.Window.width : 0
    readonly property real windowHeight: owner && owner.Window.window ? owner.Window.height : 0
    // The pointer in the window's coordinates.
    readonly property point inWindow: owner ? owner.mapToItem(null, pointer.x, pointer.y) : pointer
    delay: 600
    x: windowWidth > 0 ? pointer.x + Math.min(0, windowWidth - gap - (inWindow.x + width)) : pointer.x
    y: windowHeight > 0 && inWindow.y + 20 + height > windowHeight - gap ? pointer.y - height - gap
                                                                         : pointer.y + 20
    // A long text wraps in a column that can be read, not across the window, and within a narrow window.
    width: Math.min(implicitWidth, 420, windowWidth > 0 ? windowWidth - 2 * gap : 420)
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
