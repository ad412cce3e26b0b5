import QtQuick
import Quorvel.Desktop

// A raised card with a hairline border that groups a pane's controls.
Rectangle {
    id: card
    property real padding: 16
    default property alias content: column.data
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    radius: Theme.radiusCard
    color: QuorvelPalette.raised
    border.color: QuorvelPalette.separator
    border.width: Theme.hairline
    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
    }
}
