import QtQuick
import Quorvel.Desktop

// One of our symbols, painted in `color` (and `secondary` for the inner mark of a two-colour symbol).
Image {
    id: symbol
    property string name
    property color color: QuorvelPalette.ink
    property var secondary: undefined
    property int size: 16

    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    source: name.length > 0 ? Icons.symbol(name, color, secondary) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
