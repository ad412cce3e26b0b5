import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The search field above a list. The caller owns the query: it passes `query` in and takes every edit from
// `edited(query)`; the clear button, shown while the query is not empty, edits it to "".
Rectangle {
    id: search
    property string prompt
    property string query
    signal edited(string query)

    implicitWidth: 220
    implicitHeight: Math.max(field.implicitHeight, 16) + 12
    radius: Theme.radiusField
    color: QuorvelPalette.inset

    onQueryChanged: if (field.text !== query) field.text = query

    Symbol {
        id: glass
        x: Theme.gap10
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: Theme.callout
        color: QuorvelPalette.inkSecondary
        Accessible.ignored: true
    }
    TextField {
        id: field
        objectName: "searchText"
        x: glass.x + glass.width + 6
        width: (clear.visible ? clear.x - 6 : search.width - 10) - x
        anchors.verticalCenter: parent.verticalCenter
        text: search.query
        placeholderText: search.prompt
        placeholderTextColor: QuorvelPalette.inkTertiary
        color: QuorvelPalette.ink
        font.pixelSize: Theme.callout
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        selectByMouse: true
        background: null
        Accessible.name: search.prompt
        onTextEdited: search.edited(text)
    }
    // The field's ring, around the whole field, while the text has the keyboard from Tab (a text field is no
    // control, so it draws the ring the controls' rings draw itself).
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -Theme.focusRingOutsetTight
        radius: Theme.radiusField + Theme.focusRingOutsetTight
        color: "transparent"
        border.color: QuorvelPalette.brandInk
        border.width: Theme.focusRingWidth
        visible: field.activeFocus && (field.focusReason === Qt.TabFocusReason
                                       || field.focusReason === Qt.BacktabFocusReason
                                       || field.focusReason === Qt.ShortcutFocusReason)
    }
    Button {
        id: clear
        objectName: "clearSearch"
        visible: search.query.length > 0
        x: search.width - 10 - width
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        padding: 0
        flat: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Clear search"
        contentItem: Symbol {
            name: "xmark.circle.fill"
            size: 14
            color: QuorvelPalette.inkSecondary
            secondary: QuorvelPalette.inset
        }
        background: Item {
            FocusRing {
                target: clear
                cornerRadius: 7
                anchors.margins: -Theme.focusRingOutsetTight
            }
        }
        onClicked: search.edited("")
    }
}
