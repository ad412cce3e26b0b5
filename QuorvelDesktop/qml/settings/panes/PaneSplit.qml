import QtQuick
import Quorvel.Desktop

// A pane's list beside its detail: the list column `listWidth` wide, a vertical hairline, and the detail
// column taking the rest. The list is `widestList` wide while that leaves the detail `detailRoom`; in a
// narrower split it gives way first, down to `narrowestList`, and the detail then takes what is left. The
// pane supplies both columns and keeps every state they show. A list may have a footer (`listFooter`), which
// stands under it at the column's foot, outside its scrolling, and comes after the detail in the keyboard's
// order: Tab goes from the list's chosen row into its page, then to the footer, and reaching the footer never
// scrolls the chosen row away. In a pane too short for that (a small screen at a large scale), where the footer
// would leave the list less than `listRoomKept`, the footer scrolls with the list instead, after its last row,
// still after the detail in the keyboard's order; reaching it by keyboard then scrolls the list to its end.
Item {
    id: split
    property real widestList: 300
    property real narrowestList: 220
    property real detailRoom: 420
    // A strip and three rows.
    property real listRoomKept: 220
    readonly property real listWidth: Math.round(Math.max(narrowestList,
                                                          Math.min(widestList, width - Theme.hairline - detailRoom)))
    property PaneList rows: null
    property Item detail: null
    property Item listFooter: null
    readonly property real footerHeight: listFooter && listFooter.visible ? listFooter.implicitHeight : 0
    readonly property bool footerScrolls: footerHeight > 0 && rows !== null
                                          && height - rows.scrollTop - footerHeight < listRoomKept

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
        height: split.footerScrolls ? split.height : split.height - split.footerHeight
    }
    Binding {
        target: split.rows
        property: "endRoom"
        value: split.footerScrolls ? split.footerHeight : 0
        when: split.rows !== null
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
    // After the detail, for the keyboard's order; drawn at the foot of the list column, or after its last row
    // within its scrolling part.
    Item {
        id: footerPlace
        y: split.footerScrolls ? split.rows.scrollTop : split.height - split.footerHeight
        width: split.listWidth
        height: split.footerScrolls ? Math.max(0, split.height - y) : split.footerHeight
        clip: split.footerScrolls
        Item {
            id: footerFrame
            objectName: "paneListFooter"
            y: split.footerScrolls ? split.rows.rowsEnd - split.rows.scrollTop : 0
            width: split.listWidth
            height: split.footerHeight
        }
    }
    Connections {
        target: split.Window.window
        enabled: split.footerScrolls
        function onActiveFocusItemChanged() {
            for (let at = split.Window.activeFocusItem; at; at = at.parent) {
                if (at === footerFrame) {
                    split.rows.showEnd()
                    return
                }
            }
        }
    }
}
