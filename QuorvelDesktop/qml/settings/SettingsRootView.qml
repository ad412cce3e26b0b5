import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The settings window's content: the sidebar (wordmark, the four panes with their counts, the version line),
// a hairline, and the detail column (the pane's title bar over the pane), laid out at the window's width. In a
// window narrower than `narrowBelow` the sidebar keeps only its symbols: each pane's name in its tooltip and
// accessible name, the version in the mark's tooltip. Each pane is built afresh when it is
// shown, from the file the model names, with its `model` and the window's controller as `window`. The sidebar
// has the keyboard when the window is shown, unless the pane has it (a permission card waiting for an answer,
// or where the person left it): Up and Down move between panes at once, and Tab enters the pane, which keeps
// its own first control ready for it.
FocusScope {
    id: root
    required property SettingsWindowController controller
    readonly property SettingsModel model: controller.model

    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }
    // Whether a control of the shown pane holds the keyboard (a card gave it to its button, or the person
    // left it there), even while the window is hidden: not when that control went with the pane it was in,
    // nor when the pane's focus ends on a scope with no control in it (a screen's empty loader).
    function paneHolds() {
        const holder = FocusScopes.holder(paneLoader)
        return holder !== null && paneLoader.item !== null && root.within(holder, paneLoader.item)
               && holder.activeFocusOnTab && holder.visible && holder.enabled
    }
    // Gives the sidebar the keyboard, as a key would (its shown pane's row ringed), unless the pane holds it.
    function focusSidebar() {
        if (!paneLoader.focus || !root.paneHolds())
            panes.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: 1040
    implicitHeight: 680
    // Below this width the sidebar shows its symbols only, leaving the pane the room it needs.
    readonly property real narrowBelow: 800
    readonly property bool narrow: width < narrowBelow

    function loadPane() {
        paneLoader.setSource(root.model.paneFile, {"model": root.model.paneModel, "window": root.controller})
    }
    Component.onCompleted: loadPane()
    Connections {
        target: root.model
        function onSectionChanged() { root.loadPane() }
    }

    Rectangle {
        anchors.fill: parent
        color: QuorvelPalette.ground
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar.
        Rectangle {
            id: sidebar
            objectName: "sidebar"
            // Narrow, a row's symbol within the list's margins.
            readonly property real fixedWidth: root.narrow ? 48 : 212
            Layout.preferredWidth: sidebar.fixedWidth
            Layout.minimumWidth: sidebar.fixedWidth
            Layout.maximumWidth: sidebar.fixedWidth
            Layout.fillHeight: true
            color: QuorvelPalette.raised

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    // Narrow, the mark alone in the middle.
                    Layout.leftMargin: root.narrow ? (48 - 17) / 2 : Theme.gap16
                    Layout.rightMargin: root.narrow ? 0 : Theme.gap16
                    Layout.topMargin: Theme.gap14
                    Layout.bottomMargin: Theme.gap10
                    spacing: Theme.gap9
                    Accessible.role: Accessible.Heading
                    Accessible.name: "Quorvel"
                    Image {
                        objectName: "sidebarMark"
                        Layout.preferredWidth: 17
                        Layout.preferredHeight: 17
                        sourceSize.width: 17
                        sourceSize.height: 17
                        source: Icons.mark(QuorvelPalette.brandInk)
                        Accessible.ignored: true
                        HoverHandler { id: markHover }
                        HelpTip {
                            objectName: "versionTip"
                            wanted: root.narrow && markHover.hovered
                            pointer: markHover.point.position
                            text: root.model.versionLine
                        }
                    }
                    Text {
                        visible: !root.narrow
                        text: "Quorvel"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: QuorvelPalette.ink
                    }
                    Item { Layout.fillWidth: true }
                }

                SettingsSidebarList {
                    id: panes
                    objectName: "paneList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: Theme.gap8
                    Layout.rightMargin: Theme.gap8
                    settings: root.model
                    narrow: root.narrow
                    focus: true
                }

                Text {
                    objectName: "versionLine"
                    visible: !root.narrow
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.gap16
                    Layout.rightMargin: Theme.gap16
                    Layout.topMargin: Theme.gap10
                    Layout.bottomMargin: Theme.gap10
                    text: root.model.versionLine
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: Theme.hairline
            Layout.fillHeight: true
            color: QuorvelPalette.separator
        }

        // Detail column.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The pane's title and its summary. Anchored rather than laid out: a row layout kept the width
            // of the first title it measured when the window was first made on another pane than General.
            Item {
                objectName: "paneTitleBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 46
                Layout.maximumHeight: 46
                Text {
                    id: paneTitle
                    objectName: "paneTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: Theme.gap22
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "paneSummary"
                    anchors.left: paneTitle.right
                    anchors.leftMargin: Theme.gap10
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.gap22
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.summary
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.hairline
                color: QuorvelPalette.separator
            }
            Loader {
                id: paneLoader
                objectName: "paneLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // A pane made afresh while the keyboard was in the one it replaces: that keyboard went with the
                // old pane, and the sidebar takes it, unless the new pane gave it to one of its own controls.
                onLoaded: if (paneLoader.focus) root.focusSidebar()
            }
        }
    }
}
