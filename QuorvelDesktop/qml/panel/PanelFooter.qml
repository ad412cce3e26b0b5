import QtQuick
import Quorvel.Desktop

// The bottom bar: Settings and Quit at the trailing edge, with their keyboard shortcuts.
Item {
    id: footer
    required property var items
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0
    implicitHeight: row.implicitHeight + 16

    FooterButtons {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.gap10
        anchors.rightMargin: Theme.gap10
        anchors.topMargin: Theme.gap8
        anchors.bottomMargin: Theme.gap8
        items: footer.items
        panelModel: footer.panelModel
    }
}
