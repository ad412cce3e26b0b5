import QtQuick
import Quorvel.Desktop

// The settings window "Quorvel": 1040 × 680, no smaller than 940 × 620, a close and a maximise button but no
// minimise one. Closing it (its close button or Ctrl+W) hides it; the application keeps it for the next
// Settings.
Window {
    id: window
    required property SettingsWindowController controller

    title: "Quorvel"
    width: 1040
    height: 680
    minimumWidth: 940
    minimumHeight: 620
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
           | Qt.WindowMaximizeButtonHint | Qt.WindowCloseButtonHint
    color: QuorvelPalette.ground

    FocusFollower {}

    Shortcut {
        sequences: DesktopSettings.closeKeys
        onActivated: window.close()
    }

    // Each time the window is shown, the keyboard starts in the sidebar.
    onVisibleChanged: if (visible) rootView.focusSidebar()

    SettingsRootView {
        id: rootView
        anchors.fill: parent
        controller: window.controller
        focus: true
    }
}
