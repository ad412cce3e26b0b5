import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The bottom bar: Settings and Quit at the trailing edge, with their keyboard shortcuts.
Item {
    id: footer
    required property var items
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.gap10
        anchors.rightMargin: Theme.gap10
        anchors.topMargin: Theme.gap8
        anchors.bottomMargin: Theme.gap8
        spacing: Theme.gap4

        Item { Layout.fillWidth: true }
        Repeater {
            model: footer.items.length
            delegate: Button {
                id: button
                required property int index
                readonly property var modelData: footer.items[index]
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
                    FocusRing { target: button; cornerRadius: Theme.radiusSmallControl }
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
                onClicked: footer.panelModel.performItem(modelData.item)
                Shortcut {
                    sequence: button.modelData.shortcut
                    onActivated: footer.panelModel.performItem(button.modelData.item)
                }
            }
        }
    }
}
