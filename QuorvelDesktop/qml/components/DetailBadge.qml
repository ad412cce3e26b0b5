import QtQuick
import Quorvel.Desktop

// A short coloured word on a tinted capsule; it keeps its natural width, never wrapping or cutting its title.
Rectangle {
    property string title
    property color tint: QuorvelPalette.brandInk
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    Text {
        id: label
        anchors.centerIn: parent
        text: parent.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        color: parent.tint
    }
}
