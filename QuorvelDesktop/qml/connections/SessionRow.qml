import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// One live session: its assistant's icon when it is a known one, its name, and how it came in.
RowLayout {
    id: sessionRow
    property var session
    property string mode
    Layout.fillWidth: true
    Layout.leftMargin: 15
    Layout.rightMargin: 15
    Layout.topMargin: 10
    Layout.bottomMargin: 10
    spacing: 11
    Image {
        visible: sessionRow.session.assistant.length > 0
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        sourceSize: Qt.size(48, 48)
        source: visible ? Icons.assistant(sessionRow.session.assistant, QuorvelPalette.inkSecondary) : ""
        Accessible.ignored: true
    }
    Text {
        text: sessionRow.session.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.callout
        font.weight: Font.Medium
        color: QuorvelPalette.ink
    }
    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
    Text {
        text: sessionRow.mode
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
