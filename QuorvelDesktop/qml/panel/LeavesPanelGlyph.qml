import QtQuick
import Quorvel.Desktop

// Marks a row whose click closes the panel and opens the settings window.
Symbol {
    name: "arrow.up.right"
    size: Theme.caption
    color: QuorvelPalette.inkTertiary
    Accessible.ignored: true
}
