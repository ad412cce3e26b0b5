import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The bordered prominent button of the onboarding screens: filled with the brand colour, large by default.
Button {
    id: control
    property bool large: true

    leftPadding: large ? 20 : 14
    rightPadding: large ? 20 : 14
    topPadding: large ? 8 : 5
    bottomPadding: large ? 8 : 5
    opacity: enabled ? 1 : 0.45
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: QuorvelPalette.onBrand
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: control.large ? 32 : 26
        radius: 7
        color: control.down ? Qt.darker(QuorvelPalette.brand, 1.2) : QuorvelPalette.brand
        FocusRing { target: control; cornerRadius: 7; anchors.margins: -3 }
    }
}
