import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The Apps pane over the re-entry flow model: the searchable list of the ten apps, each with its switch,
// beside the page of the chosen one. Switching an app on may start a permission pass, whose cards then take
// the pane's place. The pane keeps no state; it re-reads the permissions each time it appears.
PaneSplit {
    id: pane
    required property OnboardingFlowModel model

    Component.onCompleted: model.refreshStatuses()

    rows: PaneList {
        header: Column {
            spacing: Theme.gap10
            Text {
                width: parent.width
                text: OnboardingWords.reentrySubtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.inkSecondary
            }
            ListSearchField {
                objectName: "appsSearch"
                width: parent.width
                prompt: OnboardingWords.appsSearchPrompt
                query: pane.model.query
                onEdited: (query) => pane.model.query = query
            }
        }
        PaneListStrip {
            title: pane.model.onThisMacTitle
            trailing: pane.model.appsSummary
        }
        Text {
            objectName: "appsNoMatches"
            visible: pane.model.paneRows.count === 0
            width: parent ? parent.width : 0
            leftPadding: Theme.gap9
            rightPadding: Theme.gap9
            topPadding: Theme.gap8
            bottomPadding: Theme.gap8
            text: pane.model.noMatchesLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        Repeater {
            model: pane.model.paneRows
            AppsPaneRow {}
        }
        Text {
            objectName: "intentOffFootnote"
            visible: pane.model.justDisabled.length > 0
            width: parent ? parent.width : 0
            leftPadding: Theme.gap9
            rightPadding: Theme.gap9
            topPadding: Theme.gap8
            bottomPadding: Theme.gap8
            text: OnboardingWords.intentOffFootnote(pane.model.justDisabled)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
    }
    detail: Item {
        // A search that keeps no app: the page's half says so and offers to clear it.
        NoMatchPage {
            id: noMatchPage
            objectName: "appsNoMatchPage"
            anchors.fill: parent
            visible: pane.model.paneRows.count === 0
            title: OnboardingWords.appsPageNoMatches(pane.model.query)
            body: OnboardingWords.appsPageNoMatchesBody
            onClearSearch: pane.model.query = ""
        }
        PaneDetail {
            anchors.fill: parent
            visible: !noMatchPage.visible
            AppDetailView {
                objectName: "appPage"
                visible: pane.model.pagedApp.length > 0
                detail: pane.model.pagedAppPage
                actions: AppDetailActions {
                    onSetEnabled: (app, on) => pane.model.setAppEnabled(app, on)
                    onOpenSystemSettings: (url) => pane.model.openSystemSettings(url)
                }
            }
        }
    }
}
