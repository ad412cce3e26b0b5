import QtQuick
import Quorvel.Desktop

// A permission pass's progress: one capsule per card, inked up to the card shown, which is lighter.
Row {
    id: capsules
    // The card shown (from 1) and the number of cards.
    property int step: 0
    property int total: 0

    spacing: Theme.gap4
    Repeater {
        model: capsules.total
        Rectangle {
            required property int index
            readonly property PassCapsules row: parent as PassCapsules
            readonly property int number: index + 1
            readonly property int step: row ? row.step : 0
            objectName: "capsule" + number
            width: row ? (row.width - (row.total - 1) * 4) / row.total : 0
            height: 4
            radius: 2
            color: number <= step ? QuorvelPalette.brandInk : QuorvelPalette.inset
            opacity: number === step ? 0.4 : 1
        }
    }
}
