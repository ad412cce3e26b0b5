import QtQuick
import Quorvel.Desktop

// A hairline across the width it is given, from `inset` on.
Item {
    property real inset: 0
    implicitHeight: 1
    width: parent ? parent.width : 0
    height: 1
    Rectangle {
        x: parent.inset
        width: parent.width - parent.inset
        height: 1
        color: QuorvelPalette.separator
    }
}
