import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// One assistant that can use the local address, with the switch that connects it or lets it go.
RowLayout {
    id: endpointRow
    property var endpoint
    signal setOn(bool on)
    Layout.fillWidth: true
    Layout.leftMargin: Theme.gap15
    Layout.rightMargin: Theme.gap15
    Layout.topMargin: Theme.gap10
    Layout.bottomMargin: Theme.gap10
    spacing: Theme.gap11
    Image {
        Layout.preferredWidth: Theme.iconConnectionRow
        Layout.preferredHeight: Theme.iconConnectionRow
        sourceSize.width: 48
        sourceSize.height: 48
        source: Icons.assistant(endpointRow.endpoint.assistant, QuorvelPalette.inkSecondary)
        Accessible.ignored: true
    }
    // Wrapped within the row, the switch kept at its end.
    ColumnBox {
        Layout.fillWidth: true
        Layout.rightMargin: 12 - endpointRow.spacing
        spacing: Theme.gap1
        Text {
            Layout.fillWidth: true
            text: endpointRow.endpoint.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
        Text {
            Layout.fillWidth: true
            text: endpointRow.endpoint.provenance
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
    }
    StateSwitch {
        objectName: "endpointSwitch." + endpointRow.endpoint.assistant
        isOn: endpointRow.endpoint.on
        label: endpointRow.endpoint.name
        onFlipped: (on) => endpointRow.setOn(on)
    }
}
