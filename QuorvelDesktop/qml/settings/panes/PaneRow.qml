import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// One row of a pane's list: a plain button the width of the list whose whole rectangle calls `select()`.
// The row never selects itself: the pane records the choice and passes a new `isSelected`.
// The rows of a list are one Tab stop, as the settings window's sidebar is: the selected row (the first one
// while none is), whose own controls follow it in the Tab order (`tabStop`). Up and Down move to the row
// above or below and select it, so its page shows.
AbstractButton {
    id: row
    property bool isSelected: false
    property string accessibilityLabel
    default property alias content: frame.data
    signal select()

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    // The shown rows of the column this row sits in, top to bottom.
    function listRows() {
        const rows = []
        if (!outerColumn)
            return rows
        for (let i = 0; i < outerColumn.children.length; ++i) {
            const other = outerColumn.children[i] as PaneRow
            if (other !== null && other.visible)
                rows.push(other)
        }
        return rows
    }
    // Whether Tab stops at this row, and at the controls inside it.
    readonly property bool tabStop: {
        if (isSelected)
            return true
        const rows = listRows()
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].isSelected)
                return false
        }
        return rows.length > 0 && rows[0] === row
    }
    // Moves the keyboard `by` rows down (up when negative) and selects that row; at either end nothing moves.
    function step(by) {
        const rows = listRows()
        const next = rows[rows.indexOf(row) + by]
        if (next === undefined)
            return
        next.forceActiveFocus(Qt.TabFocusReason)
        next.select()
    }
    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)

    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    leftPadding: Theme.gap9
    rightPadding: Theme.gap9
    topPadding: Theme.gap8
    bottomPadding: Theme.gap8
    focusPolicy: tabStop ? Qt.StrongFocus : Qt.ClickFocus
    hoverEnabled: true
    implicitWidth: frame.childrenRect.width + leftPadding + rightPadding
    implicitHeight: frame.childrenRect.height + topPadding + bottomPadding

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibilityLabel
    Accessible.selected: isSelected
    Accessible.selectable: true
    onClicked: select()

    contentItem: frame
    background: Item {
        Rectangle {
            objectName: "rowHighlight"
            anchors.fill: parent
            radius: Theme.radiusRow
            color: QuorvelPalette.selection
            visible: row.isSelected
        }
        FocusRing { target: row; cornerRadius: Theme.radiusRow; anchors.margins: 0 }
    }

    // The row's content, the control's content item.
    Item {
        id: frame
        Accessible.ignored: true
    }
}
