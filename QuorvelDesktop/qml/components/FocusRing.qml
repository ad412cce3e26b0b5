import QtQuick
import QtQuick.Templates as T
import Quorvel.Desktop

// The keyboard-focus outline drawn around its parent (a control's background) while `target`, the control,
// has focus from the keyboard. It stands Theme.focusRingOutset outside its parent; a control with no room
// around it sets its margins to Theme.focusRingInset, a small link-like one to -Theme.focusRingOutsetTight.
Rectangle {
    // Any control: the style-less base type, so that the Basic style's buttons, switches and fields all fit.
    property T.Control target
    objectName: "focusRing"
    property real cornerRadius: 6
    anchors.fill: parent
    anchors.margins: -Theme.focusRingOutset
    radius: cornerRadius
    color: "transparent"
    border.color: QuorvelPalette.brandInk
    border.width: Theme.focusRingWidth
    visible: target !== null && target.visualFocus
}
