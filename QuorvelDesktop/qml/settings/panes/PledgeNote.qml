import QtQuick
import Quorvel.Desktop

// A note beside a green dot on a faint green card, wrapping onto as many lines as it needs. By default it
// states what Quorvel does and does not send anywhere.
Rectangle {
    id: note
    readonly property string privacyText: "Quorvel reads your apps on this computer and hands each answer straight to "
        + "the assistant you connected — there is no Quorvel account and no cloud copy of your mail, messages or "
        + "files. Quorvel itself contacts only its update feed and, once each, two anonymous usage counts."
    property string text: privacyText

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
