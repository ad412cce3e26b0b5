import QtQuick
import Quorvel.Desktop

// The sentence of the last setup started from the panel; it fades in and out with its changes.
Item {
    id: message
    property string text
    property real sidePadding: 14
    readonly property bool present: text.length > 0
    property string shown: text

    width: parent ? parent.width : 0
    implicitHeight: present ? label.implicitHeight + 12 : 0
    height: implicitHeight
    clip: true
    opacity: present ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    Behavior on height { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    onTextChanged: if (present) shown = text

    Text {
        id: label
        x: message.sidePadding
        y: Theme.gap6
        width: message.width - 2 * message.sidePadding
        text: message.shown
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
}
