import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// One app of the grid: its icon, its name and the selection mark; a click (or Space) chooses it or not.
AbstractButton {
    id: card
    required property var row
    required property OnboardingFlowModel flow

    objectName: "appCard_" + row.id
    focusPolicy: Qt.StrongFocus
    padding: Theme.gap12
    implicitHeight: 82
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: row.blurb
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.name
    Accessible.description: row.selected ? "on" : "off"
    Accessible.checked: row.selected
    onClicked: flow.tap(row.id)

    contentItem: Column {
        spacing: Theme.gap9
        Item {
            width: parent.width
            height: 26
            Image {
                width: 26
                height: 26
                sourceSize.width: 26
                sourceSize.height: 26
                source: Icons.app(card.row.id)
                Accessible.ignored: true
            }
            Rectangle {
                objectName: "check"
                anchors.right: parent.right
                width: 17
                height: 17
                radius: 8.5
                color: card.row.selected ? QuorvelPalette.brand : QuorvelPalette.inset
                Symbol {
                    anchors.centerIn: parent
                    visible: card.row.selected
                    name: "checkmark"
                    size: 10
                    color: QuorvelPalette.onBrand
                }
            }
        }
        Text {
            width: parent.width
            text: card.row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
    }
    background: Rectangle {
        radius: Theme.radiusCard
        color: card.row.selected ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                           QuorvelPalette.brandInk.b, 0.12)
                                 : QuorvelPalette.inset
        border.width: Theme.hairline
        border.color: card.row.selected ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                                  QuorvelPalette.brandInk.b, 0.55)
                                        : QuorvelPalette.separator
        FocusRing { target: card; cornerRadius: 11 }
    }
}
