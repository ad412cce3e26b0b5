import QtQuick
import Quorvel.Desktop

// Plain text that may hold file paths. Wrapped, a path breaks after its separators rather than inside one of
// its names, and an address or a command stays on one line (`LineBreaks.path`); cut short (elided), the whole
// text shows in a tooltip, wrapped the same way, while the pointer rests on it. `fullText` is what it says.
Text {
    id: line
    property string fullText

    text: LineBreaks.path(line.fullText)
    textFormat: Text.PlainText
    Accessible.name: line.fullText

    HoverHandler {
        id: hover
        enabled: line.truncated
    }
    HelpTip {
        wanted: hover.hovered && line.truncated
        pointer: hover.point.position
        text: line.text
    }
}
