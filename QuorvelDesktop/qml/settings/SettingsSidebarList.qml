import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The settings window's sidebar list: one row per pane with its symbol, title and count, the shown pane
// selected. A click or the Up and Down keys choose the pane. The selected row is ringed while the list has
// the keyboard from the keyboard: not after a click, until a key moves it again. A `narrow` list shows each
// row's symbol alone, its title and count in the row's tooltip.
ListView {
    id: list
    required property SettingsModel settings
    property bool narrow: false
    // Whether the keyboard came by a key (Tab, an arrow) rather than a click.
    property bool keyboardRing: false
    property bool clicking: false
    onActiveFocusChanged: keyboardRing = activeFocus && !clicking
    // A row clicked: the list takes the keyboard without a ring.
    function choose(pane) {
        clicking = true
        forceActiveFocus(Qt.MouseFocusReason)
        clicking = false
        keyboardRing = false
        settings.section = pane
    }

    interactive: false
    keyNavigationEnabled: false
    spacing: Theme.gap2
    activeFocusOnTab: true
    model: list.settings.sidebar
    currentIndex: {
        for (let i = 0; i < list.settings.sidebar.length; ++i) {
            if (list.settings.sidebar[i].pane === list.settings.section)
                return i
        }
        return 0
    }
    Keys.onUpPressed: (event) => {
        keyboardRing = true
        if (currentIndex > 0)
            list.settings.section = list.settings.sidebar[currentIndex - 1].pane
    }
    Keys.onDownPressed: (event) => {
        keyboardRing = true
        if (currentIndex < count - 1)
            list.settings.section = list.settings.sidebar[currentIndex + 1].pane
    }
    delegate: Rectangle {
        id: row
        required property var modelData
        required property int index
        readonly property SettingsSidebarList sidebar: ListView.view as SettingsSidebarList
        readonly property bool selected: sidebar !== null && modelData.pane === sidebar.settings.section
        objectName: "paneRow." + modelData.pane
        width: ListView.view.width
        height: 30
        radius: Theme.radiusControl
        color: selected ? QuorvelPalette.selection
                        : rowMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        border.width: selected && sidebar !== null && sidebar.activeFocus && sidebar.keyboardRing ? 1 : 0
        border.color: QuorvelPalette.brandInk
        Accessible.role: Accessible.ListItem
        Accessible.name: modelData.accessibilityLabel
        Accessible.selected: selected

        RowLayout {
            anchors.fill: parent
            // Narrow, the symbol alone in the middle.
            anchors.leftMargin: row.sidebar !== null && row.sidebar.narrow ? (row.width - 15) / 2 : Theme.gap10
            anchors.rightMargin: row.sidebar !== null && row.sidebar.narrow ? 0 : Theme.gap10
            spacing: Theme.gap8
            Symbol {
                Layout.preferredWidth: 15
                Layout.preferredHeight: 15
                name: row.modelData.symbol
                size: 15
                color: row.selected ? QuorvelPalette.brandInk : QuorvelPalette.inkSecondary
                Accessible.ignored: true
            }
            Text {
                visible: row.sidebar === null || !row.sidebar.narrow
                Layout.fillWidth: true
                text: row.modelData.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                color: QuorvelPalette.ink
                Accessible.ignored: true
            }
            Text {
                objectName: "paneCount." + row.modelData.pane
                visible: row.modelData.count.length > 0 && (row.sidebar === null || !row.sidebar.narrow)
                text: row.modelData.count
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: QuorvelPalette.inkSecondary
                Accessible.ignored: true
            }
        }
        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.sidebar.choose(row.modelData.pane)
        }
        HelpTip {
            objectName: "paneTip." + row.modelData.pane
            wanted: row.sidebar !== null && row.sidebar.narrow && rowMouse.containsMouse
            pointer: Qt.point(rowMouse.mouseX, rowMouse.mouseY)
            text: row.modelData.count.length > 0 ? row.modelData.title + " (" + row.modelData.count + ")"
                                                 : row.modelData.title
        }
    }
}
