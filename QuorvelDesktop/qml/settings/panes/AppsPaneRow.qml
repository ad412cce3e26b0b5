import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One app of the Apps pane's list: icon, name over its tool line, the attention mark of a refused app, and
// its switch. Choosing the row opens the app's page.
PaneRow {
    id: row
    required property var modelData
    property QtObject model
    readonly property string app: modelData.app

    objectName: "appRow_" + app
    isSelected: model !== null && model.pagedApp === app
    accessibilityLabel: modelData.label
    onSelect: if (model.isReentry) model.openedApp = app

    RowLayout {
        width: parent.width
        spacing: Theme.gap11
        Image {
            Layout.preferredWidth: Theme.iconPaneRow
            Layout.preferredHeight: Theme.iconPaneRow
            sourceSize: Qt.size(28, 28)
            source: Icons.app(row.app)
            Accessible.ignored: true
        }
        Column {
            Layout.fillWidth: true
            Layout.rightMargin: 8 - 11
            spacing: Theme.gap1
            Text {
                width: parent.width
                text: row.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: QuorvelPalette.ink
            }
            Text {
                width: parent.width
                text: row.modelData.line
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
        Symbol {
            objectName: "attention"
            visible: row.modelData.badge === "attention"
            name: "exclamationmark.triangle.fill"
            color: QuorvelPalette.attention
            secondary: QuorvelPalette.onBrand
            size: 16
            Accessible.name: row.model ? row.model.paneTexts.attentionHelp : ""
            HoverHandler { id: attentionHover }
            ToolTip.visible: attentionHover.hovered
            ToolTip.text: row.model ? row.model.paneTexts.attentionHelp : ""
        }
        AppEnabledToggle {
            app: row.app
            appName: row.modelData.name
            isOn: row.modelData.isOn
            onSetEnabled: (app, on) => row.model.setAppEnabled(app, on)
        }
    }
}
