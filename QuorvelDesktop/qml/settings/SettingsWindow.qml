import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The settings window "Quorvel": 1040 × 680, no smaller than 940 × 620 where the screen has room for that, a
// close and a maximise button but no minimise one. On a screen with less room it takes what there is, and its
// content is laid out at the window's width (`SettingsRootView` narrows its columns); each pane scrolls up and
// down where it is taller than the window. Closing it (its close button or Ctrl+W) hides it; the application
// keeps it for the next Settings.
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

    // Keeps the control with the keyboard in sight within the pane's scrolling.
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
