import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One app of the Apps pane's list: icon, name over its tool line, the attention mark of a refused app, and
// its switch. Choosing the row opens the app's page.
PaneRow {
    id: appRow
    required property var modelData
    // A delegate of the flow model's rows: the row and the flow model it acts on.
    required property OnboardingFlowModel owner
    readonly property string app: modelData.app

    objectName: "appRow_" + app
    isSelected: owner.pagedApp === app
    accessibilityLabel: modelData.label
    onSelect: if (owner.isReentry) owner.openedApp = app

    RowLayout {
        width: parent.width
        spacing: Theme.gap11
        Image {
            Layout.preferredWidth: Theme.iconPaneRow
            Layout.preferredHeight: Theme.iconPaneRow
            sourceSize.width: 28
            sourceSize.height: 28
            source: Icons.app(appRow.app)
            Accessible.ignored: true
        }
        Column {
            Layout.fillWidth: true
            Layout.rightMargin: 8 - 11
            spacing: Theme.gap1
            Text {
                width: parent.width
                text: appRow.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: QuorvelPalette.ink
            }
            Text {
                width: parent.width
                text: appRow.modelData.line
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
        Symbol {
            objectName: "attention"
            visible: appRow.modelData.badge === OnboardingFlowModel.Attention
            name: "exclamationmark.triangle.fill"
            color: QuorvelPalette.attention
            secondary: QuorvelPalette.onBrand
            size: 16
            Accessible.name: appRow.owner.attentionHelp
            HoverHandler { id: attentionHover }
            ToolTip.visible: attentionHover.hovered
            ToolTip.text: appRow.owner.attentionHelp
        }
        AppEnabledToggle {
            objectName: "appSwitch_" + appRow.app
            app: appRow.app
            appName: appRow.modelData.name
            isOn: appRow.modelData.isOn
            // Tab reaches the switch of the list's one stop only; Down never lands on a switch.
            focusPolicy: appRow.tabStop ? Qt.StrongFocus : Qt.ClickFocus
            onSetEnabled: (app, on) => appRow.owner.setAppEnabled(app, on)
        }
    }
}
