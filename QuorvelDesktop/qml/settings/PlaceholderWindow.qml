import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// A window whose full contents come in a later version: the mark, a heading, a sentence, and one button
// that closes it (Return and Escape too).
Window {
    id: window
    required property string windowTitle
    required property string heading
    required property string message
    required property string buttonTitle
    required property int contentWidth
    required property int contentHeight

    title: windowTitle
    width: contentWidth
    height: contentHeight
    minimumWidth: contentWidth
    maximumWidth: contentWidth
    minimumHeight: contentHeight
    maximumHeight: contentHeight
    color: QuorvelPalette.ground

    Item {
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape) {
                window.close()
                event.accepted = true
            }
        }

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, 420)
            spacing: Theme.gap14

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Theme.iconMark
                Layout.preferredHeight: Theme.iconMark
                sourceSize.width: 40
                sourceSize.height: 40
                source: Icons.mark(QuorvelPalette.brandInk)
                Accessible.ignored: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: window.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.title
                font.weight: Font.DemiBold
                color: QuorvelPalette.ink
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: window.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.25
                font.pixelSize: Theme.body
                color: QuorvelPalette.inkSecondary
            }
            Button {
                id: done
                objectName: "closeButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.gap8
                text: window.buttonTitle
                focus: true
                leftPadding: Theme.gap22
                rightPadding: Theme.gap22
                topPadding: Theme.gap6
                bottomPadding: Theme.gap6
                contentItem: Text {
                    text: done.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.onBrand
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: done.down ? Qt.darker(QuorvelPalette.brand, 1.2) : QuorvelPalette.brand
                    FocusRing { target: done; cornerRadius: 6 }
                }
                onClicked: window.close()
            }
        }
    }
}
