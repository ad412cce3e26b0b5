import QtQuick
import QtQuick.Layouts

// A column layout that lays itself out, for a place in another layout that holds text that wraps. A column
// set straight into another layout is laid out within that layout's pass, and a wrapped text in it can keep
// the height it had at a width passed on the way (a resize narrows the pane, then widens it again); this one
// lays its items out again whenever its width changes, and the layout around it follows its height.
Item {
    id: box
    default property alias content: column.data
    property alias spacing: column.spacing

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: box.width
    }
}
