import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A button drawn as a link in the accent colour.
Button {
    id: link
    flat: true
    padding: 0
    font.pixelSize: Theme.callout
    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font.pixelSize: link.font.pixelSize
        font.underline: link.hovered
        color: QuorvelPalette.brandInk
    }
    background: Item {
        FocusRing {
            target: link
            cornerRadius: 3
            anchors.margins: -Theme.focusRingOutsetTight
        }
    }
}
