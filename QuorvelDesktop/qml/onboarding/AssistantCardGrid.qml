import QtQuick
import Quorvel.Desktop

// The assistants step's cards for `rows` in `columns` columns 9 points apart, all as tall as the tallest
// one (a name on two lines); their clicks go to `assistants`.
Grid {
    id: grid
    required property AssistantsStepModel assistants
    required property RowListModel rows
    readonly property real cardWidth: (width - (columns - 1) * 9) / columns
    readonly property real cardHeight: {
        let tallest = 96
        for (let i = 0; i < children.length; ++i)
            tallest = Math.max(tallest, children[i].implicitHeight)
        return tallest
    }

    columnSpacing: Theme.gap9
    rowSpacing: Theme.gap9
    Repeater {
        model: grid.rows
        AssistantWizardCard {
            required property var modelData
            readonly property AssistantCardGrid cards: parent as AssistantCardGrid
            row: modelData
            assistants: cards ? cards.assistants : null
            width: cards ? cards.cardWidth : 0
            height: cards ? cards.cardHeight : 0
        }
    }
}
