import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The Connections pane in a window of its own, for a view of it outside the settings window.
ApplicationWindow {
    id: window
    required property ConnectionsPaneModel connectionsModel
    title: "Connections"
    width: 900
    height: 640
    color: QuorvelPalette.ground
    onClosing: connectionsModel.windowClosed()
    FocusFollower {}
    ConnectionsSettingsPane {
        anchors.fill: parent
        model: window.connectionsModel
    }
}
