import QtQuick
import Quorvel.Desktop

// A hairline across the width it is given, from `inset` on.
Item {
    property real inset: 0
    implicitHeight: Theme.hairline
    width: parent ? parent.width : 0
    height: Theme.hairline
    Rectangle {
        x: parent.inset
        width: parent.width - parent.inset
        height: Theme.hairline
        color: QuorvelPalette.separator
    }
}
