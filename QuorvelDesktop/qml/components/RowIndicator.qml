import QtQuick
import Quorvel.Desktop

// The state glyph of a list row: a `RowStates` mark (off, on, attention or live).
Symbol {
    property int mark: RowStates.Off
    size: 17
    name: mark === RowStates.Off ? "circle"
        : mark === RowStates.Attention ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
    color: mark === RowStates.Off ? QuorvelPalette.inkTertiary
         : mark === RowStates.Attention ? QuorvelPalette.attention
         : mark === RowStates.Live ? QuorvelPalette.positive : QuorvelPalette.brandInk
    secondary: mark === RowStates.Off ? undefined : QuorvelPalette.ground
}
