import QtQuick
import Quorvel.Desktop

// The square tile of a way in: its symbol, lit while the way is on.
Rectangle {
    property string symbol
    property bool isOn: false
    width: 28
    height: 28
    radius: 8
    color: isOn ? Qt.rgba(QuorvelPalette.positive.r, QuorvelPalette.positive.g, QuorvelPalette.positive.b, 0.16)
                : QuorvelPalette.inset
    Accessible.ignored: true
    Symbol {
        anchors.centerIn: parent
        size: 15
        name: parent.symbol
        color: parent.isOn ? QuorvelPalette.positive : QuorvelPalette.inkSecondary
    }
}
