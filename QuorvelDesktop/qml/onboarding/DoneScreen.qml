import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The last screen of the first run: what it achieved, a first question to copy, and the end, plainly or by
// opening an assistant with the question on the clipboard. Confetti plays over it when an assistant was set up.
FocusScope {
    id: done
    // The flow model and the assistants model.
    required property OnboardingFlowModel model
    required property AssistantsStepModel assistants
    property bool copied: false
    signal finish()

    readonly property var driven: assistants ? assistants.drivenIDs : []
    readonly property var handedOff: assistants ? assistants.handedOffIDs : []
    readonly property var openable: assistants ? assistants.openableRows : []
    readonly property string prompt: OnboardingWords.starterPrompt(model.enabledApps)
    readonly property string skippedLine: OnboardingWords.doneSkippedLine(model.skippedApps)

    function open(assistant) {
        assistants.copyText(prompt)
        model.yieldFront()
        assistants.openAssistant(assistant)
        finish()
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (done.openable.length === 0)
                done.finish()
            else if (done.openable.length === 1)
                done.open(done.openable[0].id)
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.gap24
        spacing: 0

        Item { Layout.fillHeight: true; Layout.minimumHeight: 8 }
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Theme.iconMark
            Layout.preferredHeight: Theme.iconMark
            Layout.bottomMargin: Theme.gap16
            sourceSize.width: 40
            sourceSize.height: 40
            source: Icons.mark(QuorvelPalette.brandInk)
            Accessible.ignored: true
        }
        Text {
            objectName: "doneHeadline"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.gap8
            text: done.driven.length > 0 ? OnboardingWords.doneHeadline : OnboardingWords.doneHeadlineNothingSetUp
            textFormat: Text.PlainText
            font.pixelSize: Theme.largeTitle
            font.weight: Font.Bold
            color: QuorvelPalette.ink
        }
        Text {
            objectName: "doneBody"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(400, done.width - 48)
            Layout.bottomMargin: Theme.gap16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: done.driven.length > 0 ? OnboardingWords.doneBody(done.driven)
                : done.handedOff.length > 0 ? OnboardingWords.doneBodyCopiedOnly(done.handedOff)
                : OnboardingWords.doneBodyNothingSetUp
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        AbstractButton {
            id: capsule
            objectName: "questionCapsule"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: done.width - 48
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            leftPadding: Theme.gap14
            rightPadding: Theme.gap14
            topPadding: Theme.gap8
            bottomPadding: Theme.gap8
            onClicked: {
                done.assistants.copyText(done.prompt)
                done.copied = true
            }
            contentItem: RowLayout {
                spacing: Theme.gap6
                Text {
                    Layout.fillWidth: true
                    text: "\u201C" + done.prompt + "\u201D"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.ink
                }
                Symbol {
                    objectName: "capsuleSymbol"
                    name: done.copied ? "checkmark" : "doc.on.doc"
                    size: 12
                    color: QuorvelPalette.inkSecondary
                }
            }
            background: Rectangle {
                radius: height / 2
                color: QuorvelPalette.inset
                FocusRing { target: capsule; cornerRadius: height / 2 }
            }
            // Beside the capsule, so it covers neither the sentence above nor the line below; it goes after
            // a moment.
            ToolTip {
                objectName: "capsuleTip"
                parent: capsule
                x: capsule.width + 6
                y: (capsule.height - height) / 2
                visible: capsule.hovered
                delay: 600
                timeout: 2500
                text: done.copied ? OnboardingWords.copied : "Copy"
            }
        }
        Text {
            objectName: "skippedLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(400, done.width - 48)
            Layout.topMargin: Theme.gap14
            visible: done.skippedLine.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: done.skippedLine
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }

        RowLayout {
            objectName: "doneFooter"
            Layout.fillWidth: true
            PlainButton {
                objectName: "finishPlain"
                visible: done.openable.length > 0
                text: OnboardingWords.finish
                focusPolicy: Qt.StrongFocus
                onClicked: done.finish()
            }
            Item { Layout.fillWidth: true }
            ProminentButton {
                objectName: "finishButton"
                visible: done.openable.length === 0
                text: OnboardingWords.finish
                focusPolicy: Qt.StrongFocus
                onClicked: done.finish()
            }
            ProminentButton {
                objectName: "openButton"
                visible: done.openable.length === 1
                text: done.openable.length === 1 ? OnboardingWords.openAssistant(done.openable[0].id) : ""
                focusPolicy: Qt.StrongFocus
                onClicked: done.open(done.openable[0].id)
            }
            ProminentButton {
                id: menuButton
                objectName: "openMenu"
                visible: done.openable.length > 1
                text: OnboardingWords.openMenuTitle + "  \u25BE"
                focusPolicy: Qt.StrongFocus
                onClicked: openMenu.open()
                AssistantOpenMenu {
                    id: openMenu
                    y: -implicitHeight - 4
                    assistants: done.openable
                    onChosen: (assistant) => done.open(assistant)
                }
            }
        }
    }

    Loader {
        objectName: "confetti"
        anchors.fill: parent
        active: done.driven.length > 0
        enabled: false
        sourceComponent: ConfettiView {}
    }
}
