import QtQuick
import Quorvel.Desktop

// A number over its caption on an inset tile, read as one phrase ("12 tools"), in the colour of its
// `tone` (a `RowStates.Tone`).
Rectangle {
    id: cell
    property string value
    property string label
    property int tone: RowStates.Plain

    implicitWidth: Math.max(92, lines.implicitWidth + 26)
    implicitHeight: lines.implicitHeight + 18
    width: implicitWidth
    height: implicitHeight
    radius: Theme.radiusRow
    color: QuorvelPalette.inset
    Accessible.role: Accessible.StaticText
    Accessible.name: value + " " + label

    Column {
        id: lines
        x: Theme.gap13
        y: Theme.gap9
        spacing: Theme.gap1
        Accessible.ignored: true
        Text {
            objectName: "statValue"
            text: cell.value
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: cell.tone === RowStates.Positive ? QuorvelPalette.positive
                 : cell.tone === RowStates.Alert ? QuorvelPalette.attention : QuorvelPalette.ink
            Accessible.ignored: true
        }
        Text {
            objectName: "statLabel"
            text: cell.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption2
            color: QuorvelPalette.inkSecondary
            Accessible.ignored: true
        }
    }
}
