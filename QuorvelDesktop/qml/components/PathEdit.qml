import QtQuick
import Quorvel.Desktop

// Selectable plain text that may hold file paths, as `PathText` wraps them: after a path's separators, never
// inside a name, an address or a command on one line. A copy of a selection is the text as written, without
// the marks that place those breaks. `fullText` is what it says.
TextEdit {
    id: edit
    property string fullText

    text: LineBreaks.path(edit.fullText)
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    Accessible.name: edit.fullText
    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
            copier.text = LineBreaks.plain(selectedText)
            copier.selectAll()
            copier.copy()
            event.accepted = true
        }
    }
    TextEdit {
        id: copier
        visible: false
        textFormat: TextEdit.PlainText
    }
}
