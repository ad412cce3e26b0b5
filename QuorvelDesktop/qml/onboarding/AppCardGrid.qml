import QtQuick
import Quorvel.Desktop

// The first run's app cards in `columns` columns 9 points apart, one card per row of the flow's grid, each
// tapping the flow. A delegate per app for the grid's life: the keyboard focus stays on its card. The first
// card has the keyboard when the grid gets it, so that Space ticks and Tab moves from the start.
Grid {
    id: grid
    required property OnboardingFlowModel flowModel
    readonly property real cardWidth: (width - (columns - 1) * 9) / columns

    columnSpacing: Theme.gap9
    rowSpacing: Theme.gap9
    // The card that has the keyboard when the grid gets it.
    readonly property AppCard firstCard: cardRepeater.count > 0 ? cardRepeater.itemAt(0) as AppCard : null

    Repeater {
        id: cardRepeater
        model: grid.flowModel.gridApps
        AppCard {
            required property var modelData
            required property int index
            focus: index === 0
            readonly property AppCardGrid cards: parent as AppCardGrid
            row: modelData
            flow: cards ? cards.flowModel : null
            width: cards ? cards.cardWidth : 0
        }
    }
}
