import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The scroll area of the apps and assistants screens: at most 360 high; shorter content neither scrolls
// nor bounces. The window's FocusFollower scrolls a control that takes the keyboard into view.
Flickable {
    id: scroll
    default property alias content: column.data

    width: parent ? parent.width : 0
    implicitHeight: Math.min(column.implicitHeight, PanelLayout.maxContentHeight)
    height: implicitHeight
    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    interactive: contentHeight > height
    boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        id: bar
        policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    Column {
        id: column
        // The rows end where the scroll bar begins.
        width: scroll.width - (bar.policy === ScrollBar.AlwaysOn ? bar.width : 0)
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
    }
}
