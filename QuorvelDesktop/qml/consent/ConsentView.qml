import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The consent question: the requester's mark and the title, the body, the note, and the two answers. Deny
// is the default (Return) and answers Escape too; only Authorize authorizes. In a window shorter than the
// question (a long name on a small screen), the question scrolls, whole, above the answers, which stay in
// sight; the arrow and page keys scroll it too.
Item {
    id: view
    required property ConsentWindowController consent
    implicitWidth: 400
    implicitHeight: question.implicitHeight + answers.implicitHeight + Theme.gap14 + 2 * Theme.gap20

    Flickable {
        id: scroller
        objectName: "consentQuestion"
        x: Theme.gap20
        y: Theme.gap20
        width: view.width - 2 * Theme.gap20
        height: answers.y - Theme.gap14 - y
        contentWidth: width
        contentHeight: question.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            parent: scroller.parent
            x: scroller.x + scroller.width + Theme.gap4
            y: scroller.y
            height: scroller.height
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: question
            width: scroller.width
            spacing: Theme.gap14

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.gap12
                Item {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    Image {
                        objectName: "consentMark"
                        anchors.centerIn: parent
                        readonly property bool generic: view.consent.iconAssistant.length === 0
                        width: generic ? 26 : 32
                        height: generic ? 26 : 32
                        sourceSize.width: width
                        sourceSize.height: height
                        source: generic ? Icons.symbol("questionmark.app.dashed", QuorvelPalette.inkSecondary)
                                        : Icons.assistant(view.consent.iconAssistant, QuorvelPalette.inkSecondary)
                        Accessible.ignored: true
                    }
                }
                Text {
                    objectName: "consentTitle"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: view.consent.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.ink
                }
            }
            Text {
                Layout.fillWidth: true
                text: view.consent.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.ink
            }
            Text {
                Layout.fillWidth: true
                visible: view.consent.note.length > 0
                text: view.consent.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
    }

    RowLayout {
        id: answers
        x: Theme.gap20
        y: view.height - Theme.gap20 - height
        width: view.width - 2 * Theme.gap20
        spacing: Theme.gap8
        Item { Layout.fillWidth: true }
        PushButton {
            objectName: "authorizeButton"
            text: view.consent.authorizeTitle
            onClicked: view.consent.authorize()
        }
        PushButton {
            id: denyButton
            objectName: "denyButton"
            prominent: true
            focus: true
            text: view.consent.denyTitle
            onClicked: view.consent.deny()
        }
    }

    Component.onCompleted: denyButton.forceActiveFocus()

    // The question scrolls by keys too, whatever button has the keyboard.
    Keys.onPressed: (event) => {
        const page = Math.max(20, scroller.height - 20)
        const step = event.key === Qt.Key_Down ? 40 : event.key === Qt.Key_Up ? -40
                   : event.key === Qt.Key_PageDown ? page : event.key === Qt.Key_PageUp ? -page : 0
        if (step === 0 || !scroller.interactive)
            return
        scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY + step))
        event.accepted = true
    }

    Shortcut {
        sequences: ["Return", "Enter", "Escape"]
        onActivated: view.consent.deny()
    }
}
