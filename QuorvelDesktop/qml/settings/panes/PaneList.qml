import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A pane's list column: the pane's header above a hairline, then the rows (strips and rows) in a scrolling
// column, one point apart. It may keep `endRoom` after its last row for a footer that its split draws there,
// moving with the rows.
Item {
    id: list
    property Item header: null
    default property alias rows: column.data
    property real endRoom: 0
    // Where the scrolling part starts, and where its rows end as it is scrolled now, in the list's coordinates.
    readonly property real scrollTop: scroll.y
    readonly property real rowsEnd: scroll.y + column.implicitHeight - scroll.contentY

    // Scrolls to the end: what stands after the last row shows whole.
    function showEnd() {
        scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
    }

    implicitWidth: 300
    implicitHeight: headerFrame.height + 1 + column.implicitHeight

    onHeaderChanged: if (header) header.parent = headerFrame

    Item {
        id: headerFrame
        width: list.width
        height: (list.header ? list.header.implicitHeight : 0) + 20
        Binding { target: list.header; property: "x"; value: 12; when: list.header !== null }
        Binding { target: list.header; property: "y"; value: 10; when: list.header !== null }
        Binding { target: list.header; property: "width"; value: list.width - 24; when: list.header !== null }
    }
    Rectangle {
        id: rule
        y: headerFrame.height
        width: list.width
        height: Theme.hairline
        color: QuorvelPalette.separator
    }
    Flickable {
        id: scroll
        objectName: "paneListScroll"
        y: rule.y + 1
        width: list.width
        height: Math.max(0, list.height - y)
        contentWidth: width
        contentHeight: column.implicitHeight + list.endRoom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroll.contentHeight > scroll.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
        Column {
            id: column
            width: scroll.width
            padding: Theme.gap6
            spacing: Theme.gap1
        }
    }
}
