import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The assistants step: every known assistant as a card, those found first; the outcome of each setup in the
// notes; a generic configuration to copy; Back and Continue (Return).
FocusScope {
    id: screen
    // The assistants model (AssistantsStepModel).
    required property AssistantsStepModel model
    // The flow model, for the step header.
    required property OnboardingFlowModel flowModel
    signal advance()
    signal back()

    readonly property int cardColumns: Math.max(1, Math.floor((width - 48 - 4 + 9) / (118 + 9)))

    Component.onCompleted: model.refresh()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            screen.advance()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            screen.back()
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.gap24
        spacing: 0

        WizardStepHeader {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap12
            visible: screen.flowModel && screen.flowModel.stepLabel.length > 0
            label: screen.flowModel ? screen.flowModel.stepLabel : ""
            index: screen.flowModel ? screen.flowModel.stepIndex : 0
            total: screen.flowModel ? screen.flowModel.stepTotal : 0
        }
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap4
            text: OnboardingWords.assistantsHeadline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title
            font.weight: Font.Bold
            color: QuorvelPalette.ink
        }
        Text {
            objectName: "assistantsSubtitle"
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap12
            text: screen.model.anyFound ? OnboardingWords.assistantsSubtitle : OnboardingWords.assistantsNoneFound
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ListSearchField {
            objectName: "assistantsSearch"
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.gap12
            prompt: OnboardingWords.assistantsSearchPrompt
            query: screen.model.query
            onEdited: (query) => screen.model.query = query
        }
        ScrollView {
            id: scroll
            objectName: "assistantsScroll"
            focus: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Room around the cards for a focused card's ring, which the clip would cut otherwise; the cards
            // still line up with the text above.
            Layout.leftMargin: -Theme.gap4
            Layout.topMargin: -Theme.gap4
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            // Clear of the scroll bar, which stands over the right of the view.
            Column {
                x: Theme.gap4
                width: scroll.availableWidth - scroll.ScrollBar.vertical.width - Theme.gap8 - Theme.gap4
                topPadding: Theme.gap4
                bottomPadding: Theme.gap4
                spacing: 0
                Text {
                    width: parent.width
                    visible: !screen.model.hasMatches
                    topPadding: Theme.gap8
                    bottomPadding: Theme.gap8
                    text: OnboardingWords.assistantsNoMatches(screen.model.query)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
                AssistantCardGrid {
                    id: found
                    objectName: "foundGrid"
                    width: parent.width
                    columns: screen.cardColumns
                    assistants: screen.model
                    rows: screen.model.foundRows
                }
                // What each setup did, right under the found cards it is about (not below the missing ones).
                Column {
                    objectName: "notes"
                    width: parent.width
                    topPadding: screen.model.notes.length > 0 ? 14 : 0
                    spacing: Theme.gap6
                    Repeater {
                        model: screen.model.notes
                        Row {
                            id: note
                            required property var modelData
                            spacing: Theme.gap8
                            width: parent.width
                            Symbol {
                                name: "checkmark"
                                size: 10
                                color: QuorvelPalette.positive
                                Accessible.ignored: true
                            }
                            // A path in it breaks after its separators, as Settings shows it.
                            PathText {
                                width: parent.width - 18
                                fullText: note.modelData
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.callout
                                color: QuorvelPalette.inkSecondary
                            }
                        }
                    }
                }
                Text {
                    width: parent.width
                    visible: screen.model.missingRows.count > 0
                    topPadding: screen.model.foundRows.count > 0 ? 14 : 0
                    bottomPadding: Theme.gap8
                    text: OnboardingWords.assistantsMissingHeader
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.inkSecondary
                }
                AssistantCardGrid {
                    id: missing
                    objectName: "missingGrid"
                    width: parent.width
                    columns: screen.cardColumns
                    assistants: screen.model
                    rows: screen.model.missingRows
                }
                CopyElseFoot {
                    width: parent.width
                    model: screen.model
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.gap16
            PlainButton {
                objectName: "assistantsBack"
                text: OnboardingWords.back
                onClicked: screen.back()
            }
            Item { Layout.fillWidth: true }
            ProminentButton {
                objectName: "assistantsContinue"
                text: OnboardingWords.assistantsContinue
                onClicked: screen.advance()
            }
        }
    }
}
