import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// A hairline between the rows of a card, inset at its ends.
Rectangle {
    objectName: "cardDivider"
    property real leadingInset: 15
    property real trailingInset: 15
    Layout.fillWidth: true
    Layout.leftMargin: leadingInset
    Layout.rightMargin: trailingInset
    implicitHeight: Theme.hairline
    color: QuorvelPalette.separator
}
