import QtQuick
import Quorvel.Desktop

// A pane's list beside its detail: the list column exactly `listWidth` wide, a vertical hairline, and the
// detail column taking the rest. The pane supplies both columns and keeps every state they show.
Item {
    id: split
    property real listWidth: 300
    property Item rows: null
    property Item detail: null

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
    Component.onCompleted: {
        place(rows, listFrame)
        place(detail, detailFrame)
    }

    Item {
        id: listFrame
        objectName: "paneListColumn"
        width: split.listWidth
        height: split.height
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
}
