import QtQuick
import Quorvel.Desktop

// The first run's app cards in `columns` columns 9 points apart, one card per row of the flow's grid, each
// tapping the flow. A delegate per app for the grid's life: the keyboard focus stays on its card.
Grid {
    id: grid
    required property OnboardingFlowModel flowModel
    readonly property real cardWidth: (width - (columns - 1) * 9) / columns

    columnSpacing: Theme.gap9
    rowSpacing: Theme.gap9
    Repeater {
        model: grid.flowModel.gridApps
        AppCard {
            required property var modelData
            readonly property AppCardGrid cards: parent as AppCardGrid
            row: modelData
            flow: cards ? cards.flowModel : null
            width: cards ? cards.cardWidth : 0
        }
    }
}
