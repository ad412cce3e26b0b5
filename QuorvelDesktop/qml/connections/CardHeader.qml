import QtQuick
import Quorvel.Desktop

// The head of a card: its title in capitals at the left, the caller's `trailing` item at the right.
Item {
    id: header
    property string title
    property Item trailing: null

    width: parent ? parent.width : implicitWidth
    implicitWidth: heading.implicitWidth + (trailing ? 10 + trailing.implicitWidth : 0) + 30
    implicitHeight: Math.max(heading.implicitHeight, trailing ? trailing.implicitHeight : 0) + 20

    onTrailingChanged: if (trailing) trailing.parent = header
    // The values are read before `when` is, so they stand without a trailing item too.
    Binding { target: header.trailing; property: "x"; value: header.trailing ? header.width - 15 - header.trailing.width : 0; when: header.trailing !== null }
    Binding { target: header.trailing; property: "y"; value: header.trailing ? (header.height - header.trailing.height) / 2 : 0; when: header.trailing !== null }

    Text {
        id: heading
        objectName: "cardTitle"
        x: Theme.gap15
        anchors.verticalCenter: parent.verticalCenter
        text: header.title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: QuorvelPalette.inkSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
