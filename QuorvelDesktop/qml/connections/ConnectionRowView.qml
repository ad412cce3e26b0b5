import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One stored connection that names no known assistant: whether it is live, its name (tagged when Quorvel
// could not check it), how it came and was used, and its Revoke button, which asks before revoking.
Rectangle {
    id: connectionRow
    objectName: "connectionRow." + row.id
    // A delegate of the pane model's list of these connections: the row and the model it acts on.
    required property var modelData
    required property ConnectionsPaneModel owner
    readonly property var row: modelData
    Layout.fillWidth: true
    implicitHeight: layout.implicitHeight + 20
    radius: Theme.radiusBox
    color: QuorvelPalette.inset
    Accessible.role: Accessible.Grouping
    Accessible.name: row.name
    Accessible.description: row.secondaryLine
    // The room the name would have beside its badge: from the row's own width, which no layout inside the
    // row sets, so that the choice is made before the row is laid out rather than while it is.
    readonly property real nameRoomBesideBadge: width - 2 * Theme.gap12 - indicator.implicitWidth - layout.spacing
        - (icon.visible ? Theme.iconConnectionRow + layout.spacing : 0) - revokeButton.implicitWidth
        - layout.spacing - Theme.gap6 - badge.implicitWidth

    RowLayout {
        id: layout
        x: Theme.gap12
        y: Theme.gap10
        width: connectionRow.width - 2 * Theme.gap12
        spacing: Theme.gap12
        RowIndicator { id: indicator; mark: connectionRow.row.isConnected ? RowStates.Live : RowStates.Off }
        Image {
            id: icon
            visible: connectionRow.row.assistant.length > 0
            Layout.preferredWidth: Theme.iconConnectionRow
            Layout.preferredHeight: Theme.iconConnectionRow
            sourceSize.width: 48
            sourceSize.height: 48
            source: visible ? Icons.assistant(connectionRow.row.assistant, QuorvelPalette.inkSecondary) : ""
        }
        ColumnBox {
            Layout.fillWidth: true
            spacing: Theme.gap2
            // The client chose the name: however long, it never pushes the badge or Revoke out of the row.
            // It takes at most two lines, cut at the end, and is read whole in its tooltip. The badge stands
            // beside it, or under it where beside it would leave the name less than `nameRoom`.
            Item {
                Layout.fillWidth: true
                implicitHeight: nameLine.implicitHeight
                GridLayout {
                    id: nameLine
                    readonly property real nameRoom: 120
                    // No wider than the name and the badge ask, so that the badge follows a short name.
                    width: Math.min(parent.width, implicitWidth)
                    columns: !badge.visible || connectionRow.nameRoomBesideBadge >= nameRoom ? 2 : 1
                    columnSpacing: Theme.gap6
                    rowSpacing: Theme.gap2
                    Text {
                        id: nameText
                        objectName: "connectionName"
                        Layout.fillWidth: true
                        // Whole pixels: a layout that gives a fraction less than the text needs wraps or cuts it.
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        text: connectionRow.row.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        font.weight: Font.Medium
                        color: QuorvelPalette.ink
                        HoverHandler { id: nameHover }
                        HelpTip {
                            objectName: "wholeName"
                            wanted: nameText.truncated && nameHover.hovered
                            pointer: nameHover.point.position
                            text: connectionRow.row.name
                        }
                    }
                    DetailBadge {
                        id: badge
                        objectName: "nameNotChecked"
                        visible: !connectionRow.row.nameChecked
                        // Beside the name, level with its first line.
                        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                        Layout.topMargin: nameLine.columns < 2 ? 0
                            : Math.max(0, (nameText.implicitHeight / Math.max(1, nameText.lineCount) - height) / 2)
                        title: connectionRow.owner.nameNotCheckedTag
                        tint: QuorvelPalette.inkSecondary
                        HoverHandler { id: badgeHover }
                        ToolTip.visible: badgeHover.hovered
                        ToolTip.delay: 600
                        ToolTip.text: connectionRow.owner.nameNotCheckedHelp
                    }
                }
            }
            // How it came and its dates: wrapped rather than cut, so the dates are always read.
            Text {
                objectName: "connectionLine"
                Layout.fillWidth: true
                text: connectionRow.row.secondaryLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
        PushButton {
            id: revokeButton
            objectName: "revoke." + connectionRow.row.id
            small: true
            text: connectionRow.owner.revokeTitle
            onClicked: connectionRow.owner.confirmRevokeRow(connectionRow.row.id)
        }
    }
}
