import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The footer's buttons at the trailing edge, one per item (`item`, `title`, `symbol`, `shortcut`), each
// with its keyboard shortcut, performed by the panel's model.
RowLayout {
    id: buttons
    required property var items
    required property StatusPanelModel panelModel

    spacing: Theme.gap4

    Item { Layout.fillWidth: true }
    Repeater {
        model: buttons.items.length
        delegate: Button {
            id: button
            required property int index
            readonly property FooterButtons row: parent as FooterButtons
            readonly property var modelData: row ? row.items[index] : ({})
            objectName: "footer_" + modelData.item
            flat: true
            leftPadding: Theme.gap8
            rightPadding: Theme.gap8
            topPadding: Theme.gap4
            bottomPadding: Theme.gap4
            text: modelData.title
            Accessible.name: modelData.title
            background: Rectangle {
                radius: Theme.radiusSmallControl
                color: button.down || button.hovered ? QuorvelPalette.selection : "transparent"
                FocusRing {
                    target: button
                    cornerRadius: Theme.radiusSmallControl
                    anchors.margins: Theme.focusRingInset
                }
            }
            contentItem: Row {
                spacing: Theme.gap5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: button.modelData.symbol
                    size: 13
                    color: QuorvelPalette.inkSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.ink
                }
            }
            onClicked: button.row.panelModel.performItem(button.modelData.item)
            Shortcut {
                sequence: button.modelData.shortcut
                onActivated: button.row.panelModel.performItem(button.modelData.item)
            }
        }
    }
}
