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
    ColumnLayout {
        spacing: Theme.gap1
        Text {
            text: endpointRow.endpoint.name
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
        Text {
            text: endpointRow.endpoint.provenance
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
            maximumLineCount: 1
        }
    }
    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
    StateSwitch {
        objectName: "endpointSwitch." + endpointRow.endpoint.assistant
        isOn: endpointRow.endpoint.on
        label: endpointRow.endpoint.name
        onFlipped: (on) => endpointRow.setOn(on)
    }
}
