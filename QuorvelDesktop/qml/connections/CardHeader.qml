import QtQuick
import Quorvel.Desktop

// The head of a card: its title in capitals at the left, the caller's `trailing` item at the right, or under
// the title where the two do not fit on one line.
Item {
    id: header
    property string title
    property Item trailing: null
    // The trailing item under the title: side by side they take more than the header's width.
    readonly property bool stacked: trailing !== null
                                    && heading.implicitWidth + 10 + trailing.implicitWidth + 30 > width

    width: parent ? parent.width : implicitWidth
    implicitWidth: heading.implicitWidth + (trailing ? 10 + trailing.implicitWidth : 0) + 30
    implicitHeight: (stacked ? heading.implicitHeight + Theme.gap6 + trailing.implicitHeight
                             : Math.max(heading.implicitHeight, trailing ? trailing.implicitHeight : 0)) + 20

    onTrailingChanged: if (trailing) trailing.parent = header
    // The values are read before `when` is, so they stand without a trailing item too.
    Binding {
        target: header.trailing
        property: "x"
        value: !header.trailing ? 0 : header.stacked ? Theme.gap15 : header.width - 15 - header.trailing.width
        when: header.trailing !== null
    }
    Binding {
        target: header.trailing
        property: "y"
        value: !header.trailing ? 0 : header.stacked ? heading.y + heading.height + Theme.gap6
                                                     : (header.height - header.trailing.height) / 2
        when: header.trailing !== null
    }
    // Never wider than the card: a trailing text wraps within it.
    Binding {
        target: header.trailing
        property: "width"
        value: header.trailing ? Math.min(header.trailing.implicitWidth, header.width - 30) : 0
        when: header.trailing !== null
    }

    Text {
        id: heading
        objectName: "cardTitle"
        x: Theme.gap15
        y: header.stacked ? Theme.gap10 : (header.height - height) / 2
        width: Math.min(implicitWidth, header.width - 30)
        text: header.title.toUpperCase()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: QuorvelPalette.inkSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
