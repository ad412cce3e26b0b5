import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One app's page in the Apps pane: its switch, what it offers, its tools with their access, the permission it
// needs and where that stands, and what Quorvel will not do with it. It draws `detail` (an app's page record)
// and only asks `actions` to act; it shows a change once its owner passes a new record.
Column {
    id: page
    property var detail: ({})
    property AppDetailActions actions: null

    readonly property var texts: detail.texts || ({})
    readonly property var split: detail.split || ({})
    readonly property var refusals: detail.refusals || []

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : 520


    component ToolRowView: Item {
        id: toolRow
        required property var modelData
        width: parent ? parent.width : 0
        implicitHeight: toolLayout.implicitHeight + 8
        RowLayout {
            id: toolLayout
            x: Theme.gap14
            y: Theme.gap4
            width: parent.width - 2 * Theme.gap14
            spacing: Theme.gap10
            Column {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Theme.gap1
                Text {
                    width: parent.width
                    text: toolRow.modelData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.ink
                }
                Text {
                    width: parent.width
                    text: toolRow.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
            DetailBadge {
                objectName: "toolBadge_" + toolRow.modelData.name
                Layout.alignment: Qt.AlignTop
                title: toolRow.modelData.badge
                tint: toolRow.modelData.writes ? QuorvelPalette.attention : QuorvelPalette.inkSecondary
            }
        }
        HoverHandler { id: toolHover }
        HelpTip {
            text: toolRow.modelData.name
            wanted: toolHover.hovered
            pointer: toolHover.point.position
        }
    }

    // A delegate of `OwnedRows` whose owner is the page.
    component PermissionRowView: Column {
        id: permissionRow
        required property var modelData
        required property AppDetailView owner
        objectName: "permissionRow"
        x: Theme.gap14
        width: owner.width - 2 * Theme.gap14
        topPadding: Theme.gap4
        bottomPadding: Theme.gap4
        spacing: Theme.gap4
        RowLayout {
            width: parent.width
            spacing: Theme.gap10
            Text {
                Layout.fillWidth: true
                text: permissionRow.modelData.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.ink
            }
            DetailBadge {
                Layout.alignment: Qt.AlignTop
                title: permissionRow.modelData.badgeTitle
                tint: permissionRow.modelData.grant === RowStates.Granted ? QuorvelPalette.positive
                    : permissionRow.modelData.grant === RowStates.Required ? QuorvelPalette.attention
                    : permissionRow.modelData.grant === RowStates.Denied ? (QuorvelPalette.dark ? "#FF453A" : "#FF3B30")
                    : QuorvelPalette.inkSecondary
            }
        }
        Text {
            objectName: "permissionNote"
            visible: permissionRow.modelData.note.length > 0
            width: parent.width
            text: permissionRow.modelData.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        Text {
            objectName: "unreachableLine"
            visible: (permissionRow.modelData.unreachable || "").length > 0
            width: parent.width
            text: permissionRow.modelData.unreachable || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        PageButton {
            objectName: "openSystemSettings"
            visible: permissionRow.modelData.settingsURL.length > 0
            text: permissionRow.owner.texts.openSystemSettingsTitle || ""
            onClicked: if (permissionRow.owner.actions)
                           permissionRow.owner.actions.openSystemSettings(permissionRow.modelData.settingsURL)
        }
    }

    // The header: icon, name over the tool count, and the switch.
    Item {
        width: page.width
        implicitHeight: header.implicitHeight + 10
        RowLayout {
            id: header
            x: Theme.gap12
            y: Theme.gap10
            width: parent.width - 2 * Theme.gap12
            spacing: Theme.gap10
            Image {
                Layout.preferredWidth: Theme.iconRow
                Layout.preferredHeight: Theme.iconRow
                sourceSize.width: 22
                sourceSize.height: 22
                source: page.detail.app ? Icons.app(page.detail.app) : ""
                Accessible.ignored: true
            }
            Column {
                Layout.fillWidth: true
                spacing: Theme.gap1
                Text {
                    objectName: "appName"
                    width: parent.width
                    text: page.detail.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "toolsLine"
                    text: page.detail.toolsLine || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
            AppEnabledToggle {
                objectName: "appSwitch"
                app: page.detail.app || ""
                appName: page.detail.name || ""
                isOn: page.detail.isOn === true
                onSetEnabled: (app, on) => { if (page.actions) page.actions.setEnabled(app, on) }
            }
        }
    }

    Text {
        x: Theme.gap14
        width: page.width - 2 * Theme.gap14
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
        objectName: "blurb"
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
        text: page.detail.blurb || ""
    }

    Item {
        width: page.width
        implicitHeight: cells.implicitHeight + 10
        // Onto more lines where the page is too narrow for the three.
        Flow {
            id: cells
            objectName: "appFigures"
            x: Theme.gap12
            width: parent.width - 2 * Theme.gap12
            spacing: Theme.gap8
            StatCell { objectName: "splitTotal"; value: page.split.total || "0"; label: page.texts.toolsLabel || ""; tone: RowStates.Plain }
            StatCell { objectName: "splitReads"; value: page.split.reads || "0"; label: page.texts.readsLabel || ""; tone: RowStates.Plain }
            StatCell { objectName: "splitWrites"; value: page.split.writes || "0"; label: page.texts.writesLabel || ""; tone: RowStates.Alert }
        }
    }

    PanelDivider { objectName: "divider" }
    DetailSection {
        objectName: "toolsSection"
        title: page.texts.toolsTitle || ""
        Repeater {
            model: page.detail.tools || []
            delegate: ToolRowView {}
        }
    }

    PanelDivider { objectName: "divider" }
    DetailSection {
        objectName: "permissionsSection"
        title: page.texts.permissionsTitle || ""
        Text {
            x: Theme.gap14
            width: page.width - 2 * Theme.gap14
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
            objectName: "noPermissionsLine"
            visible: text.length > 0
            topPadding: Theme.gap4
            bottomPadding: Theme.gap4
            text: page.detail.noPermissionsLine || ""
        }
        Repeater {
            model: OwnedRows { rows: page.detail.permissions || []; owner: page }
            delegate: PermissionRowView {}
        }
    }

    PanelDivider { objectName: "divider"; visible: page.refusals.length > 0 }
    DetailSection {
        objectName: "refusalsSection"
        visible: page.refusals.length > 0
        title: page.texts.refusalsTitle || ""
        Repeater {
            model: page.refusals
            delegate: Text {
                x: Theme.gap14
                width: (parent ? parent.width : 0) - 2 * Theme.gap14
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.inkSecondary
                required property string modelData
                topPadding: Theme.gap2
                bottomPadding: Theme.gap2
                text: modelData
            }
        }
    }
}
