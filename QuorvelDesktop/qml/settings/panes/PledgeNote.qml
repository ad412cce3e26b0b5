import QtQuick
import Quorvel.Desktop

// A note beside a green dot on a faint green card, wrapping onto as many lines as it needs: a pledge, such as
// what this copy of Quorvel sends anywhere (the General pane's model words it from the build).
Rectangle {
    id: note
    property string text

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    implicitWidth: 400
    implicitHeight: Math.max(body.implicitHeight, 12) + 28
    radius: Theme.radiusCard
    color: Qt.rgba(QuorvelPalette.positive.r, QuorvelPalette.positive.g, QuorvelPalette.positive.b, 0.08)
    border.width: Theme.hairline
    border.color: Qt.rgba(QuorvelPalette.positive.r, QuorvelPalette.positive.g, QuorvelPalette.positive.b, 0.28)

    Rectangle {
        id: dot
        objectName: "pledgeDot"
        x: Theme.gap14
        y: 14 + 5
        width: 7
        height: 7
        radius: 3.5
        color: QuorvelPalette.positive
    }
    Text {
        id: body
        objectName: "pledgeText"
        x: dot.x + dot.width + 11
        y: Theme.gap14
        width: note.width - x - 14
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
    }
}
