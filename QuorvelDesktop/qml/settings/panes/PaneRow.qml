import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// One row of a pane's list: a plain button the width of the list whose whole rectangle calls `select()`.
// The row never selects itself: the pane records the choice and passes a new `isSelected`.
AbstractButton {
    id: row
    property bool isSelected: false
    property string accessibilityLabel
    default property alias content: frame.data
    signal select()

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : implicitWidth
    leftPadding: Theme.gap9
    rightPadding: Theme.gap9
    topPadding: Theme.gap8
    bottomPadding: Theme.gap8
    focusPolicy: Qt.StrongFocus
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
