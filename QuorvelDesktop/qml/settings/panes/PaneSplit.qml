import QtQuick
import Quorvel.Desktop

// A pane's list beside its detail: the list column `listWidth` wide, a vertical hairline, and the detail
// column taking the rest. The list is `widestList` wide while that leaves the detail `detailRoom`; in a
// narrower split it gives way first, down to `narrowestList`, and the detail then takes what is left. The
// pane supplies both columns and keeps every state they show. A list may have a footer (`listFooter`), which
// stands under it at the column's foot, outside its scrolling, and comes after the detail in the keyboard's
// order: Tab goes from the list's chosen row into its page, then to the footer, and reaching the footer never
// scrolls the chosen row away.
Item {
    id: split
    property real widestList: 300
    property real narrowestList: 220
    property real detailRoom: 420
    readonly property real listWidth: Math.round(Math.max(narrowestList,
                                                          Math.min(widestList, width - Theme.hairline - detailRoom)))
    property Item rows: null
    property Item detail: null
    property Item listFooter: null

    implicitWidth: listWidth + 1 + (detail ? detail.implicitWidth : 0)
    implicitHeight: Math.max(rows ? rows.implicitHeight : 0, detail ? detail.implicitHeight : 0)

    function place(item, frame) {
        if (!item)
            return
        item.parent = frame
        item.anchors.fill = frame
    }
    onRowsChanged: place(rows, listFrame)
    onDetailChanged: place(detail, detailFrame)
    onListFooterChanged: place(listFooter, footerFrame)
    Component.onCompleted: {
        place(rows, listFrame)
        place(detail, detailFrame)
        place(listFooter, footerFrame)
    }

    Item {
        id: listFrame
        objectName: "paneListColumn"
        width: split.listWidth
        height: split.height - footerFrame.height
    }
    Rectangle {
        id: divider
        x: split.listWidth
        width: Theme.hairline
        height: split.height
        color: QuorvelPalette.separator
    }
    Item {
        id: detailFrame
        objectName: "paneDetailColumn"
        x: split.listWidth + 1
        width: Math.max(0, split.width - x)
        height: split.height
    }
    // After the detail, for the keyboard's order; drawn at the foot of the list column.
    Item {
        id: footerFrame
        objectName: "paneListFooter"
        y: split.height - height
        width: split.listWidth
        height: split.listFooter && split.listFooter.visible ? split.listFooter.implicitHeight : 0
    }
}
