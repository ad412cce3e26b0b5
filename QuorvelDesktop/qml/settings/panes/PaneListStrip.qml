import QtQuick
import Quorvel.Desktop

// A group heading inside a pane's list: its title in capitals, and a short count or summary at the right, or
// under the title where the two do not fit on one line.
Item {
    id: strip
    property string title
    property string trailing

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    implicitWidth: heading.implicitWidth + (trailing.length > 0 ? 9 + trailingText.implicitWidth : 0) + 20
    implicitHeight: (stacked ? heading.implicitHeight + Theme.gap3 + trailingText.implicitHeight
                             : Math.max(heading.implicitHeight, trailingText.implicitHeight)) + 18
    // The count under the title: side by side they take more than the strip's width.
    readonly property bool stacked: trailing.length > 0
                                    && heading.implicitWidth + 9 + trailingText.implicitWidth + 20 > width

    Text {
        id: heading
        objectName: "stripTitle"
        x: Theme.gap10
        y: Theme.gap11
        width: Math.min(implicitWidth, strip.width - 20
                        - (trailingText.visible && !strip.stacked ? trailingText.implicitWidth + 9 : 0))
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
        x: strip.stacked ? Theme.gap10 : strip.width - 10 - implicitWidth
        y: strip.stacked ? heading.y + heading.height + Theme.gap3 : heading.y + (heading.height - height) / 2
        width: Math.min(implicitWidth, strip.width - 20)
        elide: Text.ElideRight
        text: strip.trailing
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
