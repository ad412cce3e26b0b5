import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A button without chrome of its own: its title in the secondary colour.
Button {
    id: control
    property color ink: QuorvelPalette.inkSecondary
    property int pixelSize: Theme.callout

    flat: true
    leftPadding: 6
    rightPadding: 6
    topPadding: 4
    bottomPadding: 4
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: control.pixelSize
        color: control.down ? QuorvelPalette.ink : control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 5
        color: control.hovered ? QuorvelPalette.inset : "transparent"
        FocusRing { target: control; cornerRadius: 5 }
    }
}
