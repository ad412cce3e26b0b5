import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One stored connection that names no known assistant: whether it is live, its name (tagged when Quorvel
// could not check it), how it came and was used, and its Revoke button, which asks before revoking.
Rectangle {
    id: connectionRow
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

    RowLayout {
        id: layout
        x: Theme.gap12
        y: Theme.gap10
        width: connectionRow.width - 2 * Theme.gap12
        spacing: Theme.gap12
        RowIndicator { mark: connectionRow.row.isConnected ? RowStates.Live : RowStates.Off }
        Image {
            visible: connectionRow.row.assistant.length > 0
            Layout.preferredWidth: Theme.iconConnectionRow
            Layout.preferredHeight: Theme.iconConnectionRow
            sourceSize.width: 48
            sourceSize.height: 48
            source: visible ? Icons.assistant(connectionRow.row.assistant, QuorvelPalette.inkSecondary) : ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.gap2
            RowLayout {
                spacing: Theme.gap6
                Text {
                    text: connectionRow.row.name
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    font.weight: Font.Medium
                    color: QuorvelPalette.ink
                }
                DetailBadge {
                    visible: !connectionRow.row.nameChecked
                    title: connectionRow.owner.nameNotCheckedTag
                    tint: QuorvelPalette.inkSecondary
                    HoverHandler { id: badgeHover }
                    ToolTip.visible: badgeHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: connectionRow.owner.nameNotCheckedHelp
                }
            }
            Text {
                Layout.fillWidth: true
                text: connectionRow.row.secondaryLine
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
                elide: Text.ElideRight
            }
        }
        PushButton {
            objectName: "revoke." + connectionRow.row.id
            small: true
            text: connectionRow.owner.revokeTitle
            onClicked: connectionRow.owner.confirmRevokeRow(connectionRow.row.id)
        }
    }
}
