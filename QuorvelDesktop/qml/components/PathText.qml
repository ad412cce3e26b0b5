import QtQuick
import Quorvel.Desktop

// Plain text that may hold file paths. Wrapped, a path breaks after its separators rather than inside one of
// its names; cut short (elided), the whole text shows in a tooltip while the pointer rests on it. `fullText`
// is what it says; `text` is the same with a break allowed after each "/" and none after a "-", marks that
// take no room and that nothing reads aloud.
Text {
    id: line
    property string fullText

    text: line.breakable(line.fullText)
    textFormat: Text.PlainText
    Accessible.name: line.fullText

    // A zero-width space after each "/", where a line may end, and a word joiner after each "-", where it
    // would otherwise end inside a name.
    function breakable(shown) {
        return String(shown).replace(/-/g, "-\u2060").replace(/\//g, "/\u200B")
    }

    HoverHandler {
        id: hover
        enabled: line.truncated
    }
    HelpTip {
        visible: hover.hovered && line.truncated
        pointer: hover.point.position
        text: line.fullText
    }
}
