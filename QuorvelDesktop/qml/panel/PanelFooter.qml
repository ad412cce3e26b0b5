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
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 4

        Item { Layout.fillWidth: true }
        Repeater {
            model: footer.items.length
            delegate: Button {
                id: button
                required property int index
                readonly property var modelData: footer.items[index]
                objectName: "footer_" + modelData.item
                flat: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                text: modelData.title
                Accessible.name: modelData.title
                background: Rectangle {
                    radius: 5
                    color: button.down || button.hovered ? QuorvelPalette.selection : "transparent"
                    FocusRing { target: button; cornerRadius: 5 }
                }
                contentItem: Row {
                    spacing: 5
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
