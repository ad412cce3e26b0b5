import QtQuick
import Quorvel.Desktop

// The apps screen: one row per app. A row's change updates its delegate in place (keeping the keyboard
// focus).
Column {
    id: list
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0

    Repeater {
        model: list.panelModel.appRows
        delegate: AppRowView {
            required property var modelData
            readonly property AppsList rows: parent as AppsList
            row: modelData
            panelModel: rows ? rows.panelModel : null
        }
    }
}
