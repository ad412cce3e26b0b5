import QtQuick
import Quorvel.Desktop

// The status panel's window: frameless and transient, 352 wide, as tall as the panel's content.
Window {
    id: window
    required property StatusPanelModel panelModel

    title: "Quorvel panel"
    flags: Qt.Popup | Qt.FramelessWindowHint
    width: PanelLayout.width
    height: view.implicitHeight
    color: QuorvelPalette.ground

    // Each open starts as the first one does: the keyboard on the panel itself, whatever had it when the panel
    // last closed (a footer button clicked), so that the first Tab rings the first row.
    onVisibleChanged: if (visible) view.forceActiveFocus(Qt.OtherFocusReason)

    FocusFollower {}

    StatusPanelView {
        id: view
        anchors.left: parent.left
        anchors.top: parent.top
        panelModel: window.panelModel
        focus: true
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: QuorvelPalette.separator
        border.width: Theme.hairline
    }
}
