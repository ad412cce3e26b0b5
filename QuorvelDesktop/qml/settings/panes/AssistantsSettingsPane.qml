import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The Assistants pane of the settings window: the searchable list of assistants, those on this computer
// first, beside the page of the chosen one. Everything shown is the assistants model's; the pane keeps no
// state. It refreshes the model when it appears and whenever the application becomes active while it shows.
//
// It reads the model through `assistants`, the pane's view of it (`AssistantsPaneState`): `query` (written back by the search
// field), `hasMatches`, `foundRows` and `missingRows` (list models of the shown assistants, with the roles "assistant", "name",
// "line", "state" and "installed"), `onThisMacSummary`, `noMatchesLine`, the fixed texts (`paneSubtitle`,
// `searchPrompt`, `onThisMacTitle`, `missingHeader`), `pagedAssistant`, `pagedAssistantDetail` (an assistant's
// page record, empty when none), `openedAssistant` (written by a row) and `isTokenRevealed` (written by the
// page's Reveal); it calls `refresh()`, `windowClosed()`, `setUpWay(assistant, way)`, `open(assistant)`,
// `openDownloadPage(assistant)`, `copyConfiguration(assistant, way)` and `openGuide(address)`.
Item {
    id: pane
    // The assistants model and the pane's view of it.
    property AssistantsStepModel model: null
    property SettingsWindowController window: null
    readonly property AssistantsPaneState assistants: AssistantsPaneState { model: pane.model }

    readonly property var page: assistants.pagedAssistantDetail
    readonly property bool hasPage: page.assistant !== undefined && page.assistant.length > 0

    implicitWidth: 800
    implicitHeight: 560

    function refresh() {
        assistants.refresh()
    }
    Component.onCompleted: refresh()
    onVisibleChanged: if (visible) refresh()
    // A revealed token is masked again once its window closes.
    Connections {
        target: pane.Window.window
        function onVisibleChanged() {
            if (pane.Window.window && !pane.Window.window.visible)
                pane.assistants.windowClosed()
        }
    }
    Connections {
        target: Application
        function onStateChanged() {
            if (Application.state === Qt.ApplicationActive && pane.visible)
                pane.refresh()
        }
    }

    // One assistant of the list: icon, name over its last setup sentence or blurb, and its state mark. A
    // delegate of the pane's view's rows: the row and the view it acts on.
    component AssistantSettingsRow: PaneRow {
        id: row
        required property var modelData
        required property AssistantsPaneState owner
        readonly property int assistantState: modelData.state
        objectName: "assistantRow_" + modelData.assistant
        isSelected: owner.pagedAssistant === modelData.assistant
        accessibilityLabel: modelData.name
        Accessible.description: modelData.stateDescription
        // A missing assistant is dimmed by its icon and its name's colour; its words keep their contrast.
        onSelect: owner.openedAssistant = modelData.assistant

        RowLayout {
            width: parent.width
            spacing: Theme.gap11
            Image {
                objectName: "rowIcon"
                Layout.preferredWidth: Theme.iconPaneRow
                Layout.preferredHeight: Theme.iconPaneRow
                sourceSize.width: 48
                sourceSize.height: 48
                opacity: row.modelData.installed ? 1 : 0.6
                source: Icons.assistant(row.modelData.assistant, QuorvelPalette.inkSecondary)
                Accessible.ignored: true
            }
            Column {
                Layout.fillWidth: true
                Layout.rightMargin: 8 - 11
                spacing: Theme.gap1
                Text {
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.Medium
                    color: row.modelData.installed ? QuorvelPalette.ink : QuorvelPalette.inkSecondary
                }
                PathText {
                    objectName: "rowLine"
                    width: parent.width
                    fullText: row.modelData.line
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
            RowIndicator {
                objectName: "rowIndicator"
                mark: row.assistantState === RowStates.SetUp ? RowStates.On
                    : row.assistantState === RowStates.Connected ? RowStates.Live
                    : row.assistantState === RowStates.NotUpdated ? RowStates.Attention : RowStates.Off
            }
        }
    }

    PaneSplit {
        anchors.fill: parent
        rows: PaneList {
            header: Column {
                spacing: Theme.gap10
                Text {
                    width: parent.width
                    text: pane.assistants.paneSubtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
                ListSearchField {
                    objectName: "assistantSearch"
                    width: parent.width
                    prompt: pane.assistants.searchPrompt
                    query: pane.assistants.query
                    onEdited: (text) => pane.assistants.query = text
                }
            }

            PaneListStrip {
                objectName: "onThisMacStrip"
                title: pane.assistants.onThisMacTitle
                trailing: pane.assistants.onThisMacSummary
            }
            Text {
                objectName: "noMatches"
                visible: !pane.assistants.hasMatches
                x: Theme.gap9
                width: parent.width - 12 - 18
                topPadding: Theme.gap8
                bottomPadding: Theme.gap8
                text: pane.assistants.noMatchesLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.inkSecondary
            }
            Repeater {
                model: pane.assistants.foundRows
                delegate: AssistantSettingsRow {}
            }
            PaneListStrip {
                objectName: "missingStrip"
                visible: missingList.count > 0
                title: pane.assistants.missingHeader
            }
            Repeater {
                id: missingList
                model: pane.assistants.missingRows
                delegate: AssistantSettingsRow {}
            }
        }
        // Under the list, outside its scrolling: Tab reaches it after the chosen row's page.
        listFooter: Item {
            visible: pane.model !== null
            // The list's side padding, and room above and below the footer's lines.
            implicitHeight: foot.implicitHeight + 2 * Theme.gap8
            CopyElseFoot {
                id: foot
                x: Theme.gap6 + Theme.gap9
                y: Theme.gap8
                width: parent.width - 2 * (Theme.gap6 + Theme.gap9)
                model: pane.model
            }
        }
        detail: Item {
            // A search that keeps no assistant (one typed in the first run included, as the two share it):
            // the page's half says so and offers to clear it, rather than standing blank.
            NoMatchPage {
                objectName: "noMatchPage"
                anchors.fill: parent
                visible: !pane.assistants.hasMatches
                title: OnboardingWords.assistantsPageNoMatches(pane.assistants.query)
                body: OnboardingWords.assistantsPageNoMatchesBody
                onClearSearch: pane.assistants.query = ""
            }
            PaneDetail {
                anchors.fill: parent
                visible: pane.hasPage
                AssistantDetailView {
                    objectName: "assistantPage"
                    detail: pane.page
                    actions: AssistantDetailActions {
                        onSetUp: (assistant, way) => pane.assistants.setUpWay(assistant, way)
                        onOpen: (assistant) => pane.assistants.open(assistant)
                        onGetAssistant: (assistant) => pane.assistants.openDownloadPage(assistant)
                        onCopyConfiguration: (assistant, way) => pane.assistants.copyConfiguration(assistant, way)
                        onRevealToken: (revealed) => pane.assistants.isTokenRevealed = revealed
                        onOpenGuide: (url) => pane.assistants.openGuide(url)
                    }
                }
            }
        }
    }
}
