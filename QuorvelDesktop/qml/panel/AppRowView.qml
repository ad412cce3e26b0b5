import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One app on the apps screen: the app's button (icon, name, tool count), the warning of an app that needs
// attention, and its switch.
Item {
    id: appRow
    required property var row
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0
    implicitHeight: layout.implicitHeight

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.gap8
        anchors.rightMargin: Theme.gap12
        spacing: Theme.gap10

        Button {
            id: open
            objectName: "appButton_" + appRow.row.app
            Layout.fillWidth: true
            flat: true
            // Room inside the focus ring: it is drawn clear of the icon and the texts.
            padding: Theme.gap4
            Accessible.name: appRow.row.accessibleName
            background: Rectangle {
                color: open.down || open.hovered ? QuorvelPalette.selection : "transparent"
                radius: Theme.radiusSmallControl
                FocusRing {
                    target: open
                    cornerRadius: Theme.radiusSmallControl
                    anchors.margins: Theme.focusRingInset
                }
            }
            contentItem: RowLayout {
                spacing: Theme.gap10
                Image {
                    Layout.preferredWidth: PanelLayout.rowIcon
                    Layout.preferredHeight: PanelLayout.rowIcon
                    sourceSize.width: PanelLayout.rowIcon
                    sourceSize.height: PanelLayout.rowIcon
                    source: Icons.app(appRow.row.app)
                    Accessible.ignored: true
                }
                Column {
                    Layout.fillWidth: true
                    spacing: Theme.gap1
                    Text {
                        width: parent.width
                        text: appRow.row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        color: QuorvelPalette.ink
                    }
                    Text {
                        width: parent.width
                        text: appRow.row.tools
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.inkSecondary
                    }
                }
                LeavesPanelGlyph {}
            }
            onClicked: appRow.panelModel.openApp(appRow.row.app)
            HoverHandler {
                id: openHover
            }
            HelpTip {
                wanted: openHover.hovered
                pointer: openHover.point.position
                text: appRow.row.blurb
            }
        }
        Symbol {
            id: warning
            objectName: "attention_" + appRow.row.app
            visible: appRow.row.needsAttention
            name: "exclamationmark.triangle.fill"
            size: 15
            color: QuorvelPalette.attention
            secondary: QuorvelPalette.onBrand
            Accessible.role: Accessible.StaticText
            Accessible.name: appRow.panelModel.needsAttentionHelp
            HoverHandler {
                id: warningHover
            }
            HelpTip {
                wanted: warningHover.hovered
                pointer: warningHover.point.position
                text: appRow.panelModel.needsAttentionHelp
            }
        }
        AppEnabledToggle {
            objectName: "switch_" + appRow.row.app
            app: appRow.row.app
            appName: appRow.row.name
            isOn: appRow.row.isOn
            onSetEnabled: (app, on) => appRow.panelModel.switchApp(app, on)
        }
    }
}
