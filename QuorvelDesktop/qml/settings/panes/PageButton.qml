import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A small button of a detail page: bordered, or filled in the brand colour when `prominent`. Tab reaches it,
// Space and Return press it.
Button {
    id: button
    property bool prominent: false
    leftPadding: Theme.gap10
    rightPadding: Theme.gap10
    topPadding: Theme.gap3
    bottomPadding: Theme.gap3
    font.pixelSize: Theme.callout
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.prominent ? QuorvelPalette.onBrand : QuorvelPalette.brandInk
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: "buttonFace"
        radius: Theme.radiusSmallControl
        color: button.prominent ? (button.down ? Qt.darker(QuorvelPalette.brand, 1.1) : QuorvelPalette.brand)
                                : (button.down ? QuorvelPalette.selection : QuorvelPalette.raised)
        border.color: button.prominent ? QuorvelPalette.brand : QuorvelPalette.separator
        FocusRing { target: button; cornerRadius: 5 }
    }
}
