import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvel.Desktop

// The one sheet over the Connections pane, open while the model has one. The sheet's kind picks what it shows
// above the footer (picking an assistant, the report of one added, a refusal, the question before revoking, the
// open invitation, the questions before opening the address to anything and before a new token, the report of
// rewritten assistants); the footer and the keys stay, and answer as that kind says. Return answers the
// layout's default button and Escape its cancel button, where it has one. It stands in the middle of the
// pane, and is never wider or taller than the window: what the kind shows then scrolls above the footer.
Popup {
    id: sheetPopup
    required property ConnectionsPaneModel model
    readonly property var sheet: model ? model.sheet : undefined
    readonly property bool hasSheet: sheet !== undefined && sheet !== null
    readonly property string kind: hasSheet ? sheet.kind : ""
    // What the kind shows, set by the loader.
    property SheetContent content: null
    // The control that had the keyboard as the sheet opened, and whether it showed its ring: it has them back
    // once the sheet closes, if it is still there.
    property Item opener: null
    property bool openerRing: false

    // The pane, which the window shows whole.
    readonly property Item host: parent as Item
    readonly property real windowWidth: host ? host.Window.width : 0
    readonly property real windowHeight: host ? host.Window.height : 0
    // What the kind shows is taller than the room the window leaves it.
    readonly property bool crowded: content !== null && availableHeight < implicitHeight - topPadding - bottomPadding
    // Where it stands: in the middle of the pane, unless a floating window (a consent question) covers that
    // place; then in the largest part of the window that the floating windows leave, where that is room
    // enough for its foot's buttons side by side.
    readonly property real naturalWidth: Math.min(420, windowWidth > 0 ? windowWidth - 2 * Theme.gap12 : 420)
    readonly property real naturalHeight:
        Math.min(implicitHeight, windowHeight > 0 ? windowHeight - 2 * Theme.gap12 : implicitHeight)
    readonly property real naturalX: Math.round(((host ? host.width : 0) - naturalWidth) / 2)
    readonly property real naturalY: Math.round(((host ? host.height : 0) - naturalHeight) / 2)
    readonly property rect room: {
        // Read again whenever a window moves: a floating one may have come over the pane or gone.
        const moved = KeptClear.moves >= 0
        if (!host || !opened || !moved)
            return Qt.rect(0, 0, 0, 0)
        return KeptClear.room(host, Qt.rect(naturalX, naturalY, naturalWidth, naturalHeight), Qt.size(268, 180))
    }
    readonly property bool yields: room.width > 0
    x: yields ? Math.round(room.x + (room.width - width) / 2) : naturalX
    y: yields ? Math.round(room.y + (room.height - height) / 2) : naturalY
    margins: Theme.gap12
    width: yields ? Math.min(420, room.width - 2 * Theme.gap12) : naturalWidth
    height: yields ? Math.min(implicitHeight, room.height - 2 * Theme.gap12) : naturalHeight
    padding: Theme.gap20
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    onHasSheetChanged: hasSheet ? open() : close()
    onAboutToShow: {
        const holder = (sheetPopup.parent as Item).Window.activeFocusItem
        const control = holder as T.Control
        opener = holder
        openerRing = control !== null && control.visualFocus
    }
    // While open, the application's floating windows (a consent question) keep clear of it.
    onOpened: KeptClear.mark(background, true)
    onClosed: {
        KeptClear.mark(background, false)
        if (opener !== null && opener.visible && opener.enabled) {
            const reason = openerRing ? Qt.TabFocusReason : Qt.OtherFocusReason
            opener.forceActiveFocus(reason)
            // The popup may have handed the keyboard back already, for a reason that shows no ring.
            const control = opener as T.Control
            if (control !== null)
                control.focusReason = reason
        }
        opener = null
    }
    Component.onCompleted: if (hasSheet) open()

    background: Rectangle {
        radius: Theme.radiusSheet
        color: QuorvelPalette.raised
        border.color: QuorvelPalette.separator
        border.width: Theme.hairline
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheetPopup.opened && sheetPopup.content !== null && sheetPopup.content.confirmIsDefault
        onActivated: sheetPopup.content.confirmClicked()
    }
    Shortcut {
        sequence: "Escape"
        enabled: sheetPopup.opened && sheetPopup.content !== null
        onActivated: sheetPopup.content.escapePressed()
    }

    contentItem: ColumnLayout {
        spacing: Theme.gap12

        // What the kind shows: scrolled when the window is too short for it.
        Flickable {
            objectName: "sheetScroll"
            readonly property real shows: sheetPopup.content !== null ? sheetPopup.content.implicitHeight : 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: shows
            visible: shows > 0
            contentWidth: width
            contentHeight: shows
            clip: sheetPopup.crowded
            boundsBehavior: Flickable.StopAtBounds
            interactive: sheetPopup.crowded
            ScrollBar.vertical: ScrollBar {
                policy: sheetPopup.crowded ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Loader {
                objectName: "sheetContent"
                // Clear of the scroll bar when it shows.
                width: parent.width - (sheetPopup.crowded ? 14 : 0)
                readonly property string kind: sheetPopup.kind
                // Each kind's view, made over the pane's model.
                readonly property var files: ({
                    picking: "PickingSheet.qml", added: "AddedSheet.qml", refused: "RefusedSheet.qml",
                    revoking: "RevokingSheet.qml", inviting: "InvitingSheet.qml", openingDoor: "OpeningDoorSheet.qml",
                    reissuing: "ReissuingSheet.qml", rewritten: "RewrittenSheet.qml"
                })
                function load() {
                    const file = files[kind]
                    if (file)
                        setSource(file, {"model": sheetPopup.model})
                    else
                        source = ""
                }
                // A kind with nothing to show above the footer takes no room.
                visible: implicitHeight > 0
                onKindChanged: load()
                Component.onCompleted: load()
                onItemChanged: {
                    sheetPopup.content = item as SheetContent
                    if (sheetPopup.content !== null)
                        sheetPopup.content.scrolledBySheet = Qt.binding(function() { return sheetPopup.crowded })
                }
            }
        }

        // The footer: the same buttons for every kind, shown, named and answered as the kind says.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.gap4
            spacing: Theme.gap12
            PushButton {
                objectName: "stopWaitingButton"
                visible: !!sheetPopup.content && sheetPopup.content.hasStop
                text: sheetPopup.content ? sheetPopup.content.stopTitle : ""
                onClicked: sheetPopup.content.stopClicked()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "sheetBusy"
                visible: running
                running: !!sheetPopup.content && sheetPopup.content.busy
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
            }
            PushButton {
                objectName: "sheetCancel"
                visible: !!sheetPopup.content && sheetPopup.content.hasCancel
                enabled: !sheetPopup.content || sheetPopup.content.cancelEnabled
                text: sheetPopup.content ? sheetPopup.content.cancelTitle : ""
                onClicked: sheetPopup.content.cancelClicked()
            }
            PushButton {
                objectName: "sheetConfirm"
                visible: !!sheetPopup.content && sheetPopup.content.hasConfirm
                prominent: !!sheetPopup.content && sheetPopup.content.confirmIsDefault
                text: sheetPopup.content ? sheetPopup.content.confirmTitle : ""
                onClicked: sheetPopup.content.confirmClicked()
            }
        }
    }
}
