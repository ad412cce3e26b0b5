import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A push button of the windows and sheets: standard (bordered), prominent (filled with the accent) or small.
Button {
    id: push
    property bool prominent: false
    property bool small: false
    leftPadding: small ? 10 : 16
    rightPadding: small ? 10 : 16
    topPadding: small ? 3 : 5
    bottomPadding: small ? 3 : 5
    font.pixelSize: small ? Theme.caption : Theme.body
    contentItem: Text {
        text: push.text
        textFormat: Text.PlainText
        font.pixelSize: push.font.pixelSize
        font.weight: push.prominent ? Font.DemiBold : Font.Normal
        color: push.prominent ? QuorvelPalette.onBrand : (push.enabled ? QuorvelPalette.ink : QuorvelPalette.inkTertiary)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: push.small ? 20 : 26
        radius: Theme.radiusControl
        color: push.prominent ? (push.down ? Qt.darker(QuorvelPalette.brand, 1.2) : QuorvelPalette.brand)
                              : (push.down ? QuorvelPalette.selection : QuorvelPalette.raised)
        border.color: push.prominent ? "transparent" : QuorvelPalette.separator
        border.width: Theme.hairline
        FocusRing { target: push; cornerRadius: 7 }
    }
}
