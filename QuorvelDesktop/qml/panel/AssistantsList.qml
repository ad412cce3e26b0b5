import QtQuick
import Quorvel.Desktop

// The assistants screen: one row per installed assistant and live session, the set-up message, and the
// links to the settings window.
Column {
    id: list
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0

    Text {
        objectName: "noAssistants"
        visible: list.panelModel.assistantRows.count === 0
        x: Theme.gap12
        width: list.width - 2 * Theme.gap12
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
        text: "No AI assistant found on this computer yet."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
    }
    Repeater {
        model: list.panelModel.assistantRows
        delegate: AssistantRowView {
            required property var modelData
            readonly property AssistantsList rows: parent as AssistantsList
            row: modelData
            panelModel: rows ? rows.panelModel : null
        }
    }
    SetupMessage {
        text: list.panelModel.setupMessage
        sidePadding: Theme.gap12
    }
    Row {
        x: Theme.gap12
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
        spacing: Theme.gap12
        LinkButton {
            objectName: "otherAssistantsLink"
            text: list.panelModel.otherAssistantsTitle
            onClicked: list.panelModel.openSettingsPane("assistants")
        }
        LinkButton {
            objectName: "connectionsLink"
            visible: list.panelModel.hasHTTPSession
            text: list.panelModel.connectionsTitle
            onClicked: list.panelModel.openSettingsPane("connections")
        }
    }
}
