import QtQuick
import Quorvel.Desktop

// Keeps the control that has the keyboard in sight: whenever the window's focus moves, every scroll area the
// focused item sits in, innermost first, scrolls the least that shows the item with room for its focus ring.
// One in each window, anywhere in it.
Item {
    id: follower
    // The room kept around the item: rings are drawn up to 3 pixels outside their control.
    property real margin: Theme.gap6

    visible: false

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() { follower.reveal(follower.Window.activeFocusItem) }
    }

    // Scrolls each scroll area around `item` so that it shows.
    function reveal(item) {
        if (!item || !item.visible)
            return
        for (let area = item.parent; area; area = area.parent) {
            if (area instanceof Flickable)
                follow(area, item)
        }
    }

    // The new start of one axis of a view `size` long, now at `start`, so that the span from `low` to `high`
    // (in the view's own coordinates) shows; the start of a span longer than the view wins.
    function shifted(start, low, high, size) {
        if (low - margin < 0)
            return start + low - margin
        if (high + margin > size)
            return start + Math.min(high + margin - size, low - margin)
        return start
    }

    function follow(area, item) {
        const shown = item.mapToItem(area, 0, 0, item.width, item.height)
        if (area.contentHeight > area.height) {
            const top = area.originY - area.topMargin
            const bottom = area.originY + area.contentHeight + area.bottomMargin - area.height
            const y = shifted(area.contentY, shown.y, shown.y + shown.height, area.height)
            area.contentY = Math.max(top, Math.min(bottom, y))
        }
        if (area.contentWidth > area.width) {
            const left = area.originX - area.leftMargin
            const right = area.originX + area.contentWidth + area.rightMargin - area.width
            const x = shifted(area.contentX, shown.x, shown.x + shown.width, area.width)
            area.contentX = Math.max(left, Math.min(right, x))
        }
    }
}
