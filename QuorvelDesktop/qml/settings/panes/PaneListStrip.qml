import QtQuick
import Quorvel.Desktop

// A group heading inside a pane's list: its title in capitals, and a short count or summary at the right.
Item {
    id: strip
    property string title
    property string trailing

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    implicitWidth: heading.implicitWidth + (trailing.length > 0 ? 9 + trailingText.implicitWidth : 0) + 20
    implicitHeight: Math.max(heading.implicitHeight, trailingText.implicitHeight) + 18

    Text {
        id: heading
        objectName: "stripTitle"
        x: Theme.gap10
        y: Theme.gap11
        width: Math.min(implicitWidth, strip.width - 20 - (trailingText.visible ? trailingText.implicitWidth + 9 : 0))
        text: strip.title.toUpperCase()
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: QuorvelPalette.inkSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        id: trailingText
        objectName: "stripTrailing"
        visible: strip.trailing.length > 0
        x: strip.width - 10 - implicitWidth
        anchors.verticalCenter: heading.verticalCenter
        text: strip.trailing
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
