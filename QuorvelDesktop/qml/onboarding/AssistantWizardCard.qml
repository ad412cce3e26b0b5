import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// One assistant of the assistants step: icon, name, state line and tick. A click sets an installed assistant
// up and opens a missing one's download page; while a setup runs the card shows a spinner and takes no press.
AbstractButton {
    id: card
    required property var row
    required property AssistantsStepModel assistants
    readonly property bool ticked: row.marked || row.connected
    // A card already set up leaves Return to the step's default button, Continue; Space still sets it up
    // again.
    readonly property bool passesReturn: ticked
    // A missing assistant's card is dimmed, but not its texts: it is a button, not a disabled one, and its
    // name and state line read as clearly as on any card.
    readonly property real dimming: row.installed ? 1 : QuorvelPalette.dimmed

    objectName: "assistantCard_" + row.id
    focusPolicy: Qt.StrongFocus
    padding: Theme.gap12
    // Room for a name on two lines: the names are ours and are never cut.
    implicitHeight: Math.max(96, contentItem.implicitHeight + topPadding + bottomPadding)
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: row.name
    Accessible.description: row.line
    onClicked: {
        if (row.busy)
            return
        if (row.installed)
            assistants.setUpAssistant(row.id)
        else
            assistants.openAssistant(row.id)
    }

    contentItem: Column {
        spacing: Theme.gap9
        Item {
            width: parent.width
            height: 26
            opacity: card.dimming
            Image {
                width: 26
                height: 26
                sourceSize.width: 26
                sourceSize.height: 26
                source: Icons.assistant(card.row.id, QuorvelPalette.brandInk)
                Accessible.ignored: true
            }
            BusyIndicator {
                objectName: "setupSpinner"
                anchors.right: parent.right
                width: 17
                height: 17
                visible: card.row.busy
                running: visible
            }
            Rectangle {
                anchors.right: parent.right
                width: 17
                height: 17
                radius: 8.5
                visible: !card.row.busy
                color: card.ticked ? QuorvelPalette.brand : QuorvelPalette.inset
                Symbol {
                    anchors.centerIn: parent
                    visible: card.ticked
                    name: "checkmark"
                    size: 10
                    color: QuorvelPalette.onBrand
                }
            }
        }
        Column {
            width: parent.width
            spacing: Theme.gap2
            Text {
                objectName: "cardName"
                width: parent.width
                text: card.row.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: QuorvelPalette.ink
            }
            Text {
                objectName: "cardLine"
                width: parent.width
                text: card.row.line
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption2
                color: QuorvelPalette.inkSecondary
            }
        }
    }
    background: Item {
        Rectangle {
            objectName: "cardFill"
            anchors.fill: parent
            opacity: card.dimming
            radius: Theme.radiusCard
            color: card.ticked ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                         QuorvelPalette.brandInk.b, 0.12)
                               : QuorvelPalette.inset
            border.width: Theme.hairline
            border.color: card.ticked ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                                QuorvelPalette.brandInk.b, 0.55)
                                      : QuorvelPalette.separator
        }
        FocusRing { target: card; cornerRadius: 11 }
    }
}
