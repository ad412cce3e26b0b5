import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The settings window "Quorvel": 1040 × 680, no smaller than 940 × 620 where the screen has room for that, a
// close and a maximise button but no minimise one. On a screen with less room it takes what there is, and its
// content, laid out at no less than 940 × 620, scrolls. Closing it (its close button or Ctrl+W) hides it; the
// application keeps it for the next Settings.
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

    // The whole content scrolls in a window smaller than its layout's least size; the keyboard's focus keeps
    // in sight (`FocusFollower`).
    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: Math.max(width, 940)
        contentHeight: Math.max(height, 620)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width || contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        SettingsRootView {
            id: rootView
            width: scroller.contentWidth
            height: scroller.contentHeight
            controller: window.controller
            focus: true
        }
    }
}
