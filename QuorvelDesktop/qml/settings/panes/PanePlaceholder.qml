import QtQuick
import Quorvel.Desktop

// A pane whose views are not built yet: its heading and nothing else.
Item {
    id: pane
    property QtObject model
    property SettingsWindowController window: null

    Text {
        x: Theme.gap22
        y: Theme.gap22
        width: pane.width - 2 * Theme.gap22
        text: pane.window ? pane.window.model.title : ""
        textFormat: Text.PlainText
        font.pixelSize: Theme.title3
        font.weight: Font.DemiBold
        color: QuorvelPalette.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
