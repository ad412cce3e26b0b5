import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One assistant in the picker: its icon and name; choosing it sets it up over the local address.
AbstractButton {
    id: pick
    // A delegate of the pane model's lists of assistants to add: the entry and the model it acts on.
    required property var modelData
    required property ConnectionsPaneModel owner
    readonly property var entry: modelData
    objectName: "pick." + entry.assistant
    Layout.fillWidth: true
    implicitHeight: 30
    // Room inside the focus ring: it is drawn clear of the icon, the name and the chevron.
    leftPadding: Theme.gap6
    rightPadding: Theme.gap6
    enabled: owner.adding.length === 0
    onClicked: owner.addAssistant(entry.assistant)
    background: Rectangle {
        radius: Theme.radiusControl
        color: pick.hovered ? QuorvelPalette.inset : "transparent"
        FocusRing { target: pick; cornerRadius: Theme.radiusControl; anchors.margins: Theme.focusRingInset }
    }
    contentItem: RowLayout {
        spacing: Theme.gap10
        Image {
            Layout.preferredWidth: Theme.iconRow
            Layout.preferredHeight: Theme.iconRow
            sourceSize.width: 48
            sourceSize.height: 48
            source: Icons.assistant(pick.entry.assistant, QuorvelPalette.inkSecondary)
        }
        Text {
            text: pick.entry.name
            textFormat: Text.PlainText
            font.pixelSize: Theme.body
            color: QuorvelPalette.ink
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        BusyIndicator {
            objectName: "addingSpinner"
            visible: pick.owner.adding === pick.entry.assistant
            running: visible
            implicitWidth: 16
            implicitHeight: 16
        }
        RowChevron {}
    }
}
