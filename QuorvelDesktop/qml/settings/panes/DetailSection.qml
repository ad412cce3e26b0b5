import QtQuick
import Quorvel.Desktop

// A titled section of a detail page: the title in its own case above the section's rows, 6 below the whole.
Column {
    id: section
    property string title
    default property alias rows: body.data

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    bottomPadding: Theme.gap6

    Text {
        objectName: "sectionTitle"
        x: Theme.gap14
        width: section.width - 2 * Theme.gap14
        topPadding: Theme.gap10
        bottomPadding: Theme.gap4
        text: section.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: QuorvelPalette.inkSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Column {
        id: body
        width: section.width
    }
}
