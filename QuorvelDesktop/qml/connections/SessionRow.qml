import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// One live session: its assistant's icon when it is a known one, its name, and how it came in.
RowLayout {
    id: sessionRow
    objectName: "sessionRow"
    property var session
    property string mode
    Layout.fillWidth: true
    Layout.leftMargin: Theme.gap15
    Layout.rightMargin: Theme.gap15
    Layout.topMargin: Theme.gap10
    Layout.bottomMargin: Theme.gap10
    spacing: Theme.gap11
    Image {
        visible: sessionRow.session.assistant.length > 0
        Layout.preferredWidth: Theme.iconConnectionRow
        Layout.preferredHeight: Theme.iconConnectionRow
        sourceSize.width: 48
        sourceSize.height: 48
        source: visible ? Icons.assistant(sessionRow.session.assistant, QuorvelPalette.inkSecondary) : ""
        Accessible.ignored: true
    }
    // The client chose the name: cut to the row, never pushing the mode out, and read whole in its tooltip.
    Text {
        id: label
        objectName: "sessionLabel"
        Layout.fillWidth: true
        // Whole pixels: a layout that gives a fraction less than the text needs wraps or cuts it.
        Layout.maximumWidth: Math.ceil(implicitWidth)
        text: sessionRow.session.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.callout
        font.weight: Font.Medium
        color: QuorvelPalette.ink
        HoverHandler { id: labelHover }
        HelpTip {
            objectName: "wholeName"
            wanted: label.truncated && labelHover.hovered
            pointer: labelHover.point.position
            text: sessionRow.session.label
        }
    }
    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
    Text {
        objectName: "sessionMode"
        text: sessionRow.mode
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
