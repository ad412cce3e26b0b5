import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The title row of a card of the Connections pane, with an optional trailing item.
RowLayout {
    id: header
    property string title
    default property alias trailing: trailingSlot.data
    Layout.fillWidth: true
    Layout.leftMargin: 15
    Layout.rightMargin: 15
    Layout.topMargin: 11
    Layout.bottomMargin: 11
    spacing: 8
    Text {
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: QuorvelPalette.ink
        Accessible.role: Accessible.Heading
    }
    Item { Layout.fillWidth: true }
    RowLayout { id: trailingSlot; spacing: 6 }
}
