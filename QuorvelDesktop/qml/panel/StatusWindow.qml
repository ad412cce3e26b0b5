import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// Where the desktop has no tray: a small window with the mark, the name and the status pill. A click (or
// Space or Return) opens and closes the status panel; closing the window quits.
Window {
    id: window
    required property QmlActions actions
    property string statusTitle
    property bool statusLive: false
    property bool celebrating: false
    property string toolTipText: "Quorvel"

    title: "Quorvel status"
    // Known before the first layout, so the window is placed once, at its final width.
    width: 14 + 18 + 8 + name.implicitWidth + 8 + pill.implicitWidth + 14
    height: 44
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: QuorvelPalette.ground

    Item {
        id: root
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                window.actions.run("activated")
                event.accepted = true
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: window.actions.run("activated")
        }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: Theme.gap8
            Image {
                objectName: "statusImage"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize.width: 18
                sourceSize.height: 18
                source: window.celebrating ? Icons.symbol("sparkles", QuorvelPalette.brandInk)
                                           : Icons.mark(QuorvelPalette.ink)
                Accessible.name: window.toolTipText
            }
            Text {
                id: name
                anchors.verticalCenter: parent.verticalCenter
                text: "Quorvel"
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: QuorvelPalette.ink
            }
            StatusPill {
                id: pill
                anchors.verticalCenter: parent.verticalCenter
                title: window.statusTitle
                isLive: window.statusLive
            }
        }
    }
}
