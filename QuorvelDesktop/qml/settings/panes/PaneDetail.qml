import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A pane's detail column: the page's content in a scrolling column, 16 between items, 22 from every edge.
Flickable {
    id: detail
    default property alias content: column.data

    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: detail.contentHeight > detail.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }
    Column {
        id: column
        width: detail.width
        padding: Theme.gap22
        spacing: Theme.gap16
    }
}
