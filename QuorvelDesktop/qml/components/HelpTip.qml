import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A tooltip in plain text, shown once `wanted` (the pointer resting on its owner) has held for the usual
// pause, while its owner is in a window. It opens just below the pointer (`pointer`, in the owner's
// coordinates), or just above it where the window has no room below, and as far left of it as the window's
// right edge asks, never further: close to the pointer and never under it, so it never takes a click meant for
// what the pointer is on.
//
// The pause is the tip's own, never ToolTip's `delay`: a delegate its list lets go of stands outside any window
// until it is deleted, with its bindings no longer followed, so a delay it started while hovered would still
// end there and ask to open the tip with no window to show it in. The tip's own pause only sets a property that
// such a delegate no longer reads.
ToolTip {
    id: tip
    property point pointer
    property bool wanted: false
    // The gap kept to the pointer and to the window's edges.
    readonly property real gap: 6
    readonly property Item owner: tip.parent
    readonly property real windowWidth: owner && owner.Window.window ? owner.Window.width : 0
    readonly property real windowHeight: owner && owner.Window.window ? owner.Window.height : 0
    // The pointer in the window's coordinates.
    readonly property point inWindow: owner ? owner.mapToItem(null, pointer.x, pointer.y) : pointer
    // Whether `wanted` has held for the pause; a new pause starts each time it is wanted again.
    property bool rested: false
    readonly property Timer pause: Timer {
        interval: 600
        running: tip.wanted && !tip.rested
        onTriggered: tip.rested = true
    }
    onWantedChanged: if (!wanted) rested = false
    visible: wanted && rested && windowWidth > 0
    delay: 0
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
