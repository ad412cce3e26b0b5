import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A button without chrome of its own: its title in the secondary colour.
Button {
    id: control
    property color ink: QuorvelPalette.inkSecondary
    property int pixelSize: Theme.callout

    flat: true
    leftPadding: Theme.gap6
    rightPadding: Theme.gap6
    topPadding: Theme.gap4
    bottomPadding: Theme.gap4
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: control.pixelSize
        color: control.down ? QuorvelPalette.ink : control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.radiusSmallControl
        color: control.hovered ? QuorvelPalette.inset : "transparent"
        FocusRing {
            target: control
            cornerRadius: Theme.radiusSmallControl
            anchors.margins: Theme.focusRingInset
        }
    }
}
