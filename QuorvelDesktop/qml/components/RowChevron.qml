import QtQuick
import Quorvel.Desktop

// Marks a list row that opens a page.
Symbol {
    name: "chevron.right"
    size: Theme.caption
    color: QuorvelPalette.inkTertiary
    Accessible.ignored: true
}
