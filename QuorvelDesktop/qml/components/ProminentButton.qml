import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The bordered prominent button of the onboarding screens: filled with the brand colour, large by default.
// Disabled, it is a plain inset button whose title still reads clearly: it may carry the screen's instruction.
Button {
    id: control
    property bool large: true

    leftPadding: large ? 20 : 14
    rightPadding: large ? 20 : 14
    topPadding: large ? 8 : 5
    bottomPadding: large ? 8 : 5
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: control.enabled ? QuorvelPalette.onBrand : QuorvelPalette.inkSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: control.large ? 32 : 26
        radius: 7
        color: !control.enabled ? QuorvelPalette.inset
             : control.down ? Qt.darker(QuorvelPalette.brand, 1.2) : QuorvelPalette.brand
        border.width: control.enabled ? 0 : 1
        border.color: QuorvelPalette.separator
        FocusRing { target: control; cornerRadius: 7 }
    }
}
