import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The scroll area of the apps and assistants screens: at most 360 high; shorter content neither scrolls
// nor bounces. A control inside that takes the keyboard is scrolled fully into view.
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

    function reveal(control) {
        let inside = control
        while (inside && inside !== column)
            inside = inside.parent
        if (!inside || !scroll.visible || scroll.contentHeight <= scroll.height)
            return
        const top = control.mapToItem(column, 0, 0).y
        const bottom = top + control.height
        if (top < scroll.contentY)
            scroll.contentY = Math.max(0, top - column.topPadding)
        else if (bottom > scroll.contentY + scroll.height)
            scroll.contentY = Math.min(scroll.contentHeight - scroll.height,
                                       bottom - scroll.height + column.bottomPadding)
    }
    Connections {
        target: scroll.Window.window
        function onActiveFocusItemChanged() { scroll.reveal(scroll.Window.activeFocusItem) }
    }

    Column {
        id: column
        // The rows end where the scroll bar begins.
        width: scroll.width - (bar.policy === ScrollBar.AlwaysOn ? bar.width : 0)
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
    }
}
