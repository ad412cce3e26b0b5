import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The Apps pane over the re-entry flow model: every app with its switch state; a click switches it off, or
// on (which may start a permission pass inside the pane).
FocusScope {
    id: pane
    property QtObject model
    readonly property int cardColumns: Math.max(1, Math.floor((width - 48 - 4 + 9) / (118 + 9)))

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 0
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            text: OnboardingWords.reentrySubtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ScrollView {
            id: scroll
            focus: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            Grid {
                id: cards
                width: scroll.availableWidth - 4
                columns: pane.cardColumns
                columnSpacing: 9
                rowSpacing: 9
                Repeater {
                    model: pane.model ? pane.model.gridApps.length : 0
                    AppCard {
                        required property int index
                        readonly property var app: pane.model.gridApps[index]
                        row: ({ id: app.id, name: app.name, blurb: app.blurb, selected: app.badge !== "off" })
                        model: pane.model
                        focus: index === 0
                        width: (cards.width - (cards.columns - 1) * 9) / cards.columns
                    }
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: pane.model && pane.model.justDisabled.length > 0
            text: pane.model ? OnboardingWords.intentOffFootnote(pane.model.justDisabled) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
        }
    }
}
