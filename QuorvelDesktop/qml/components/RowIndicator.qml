import QtQuick
import Quorvel.Desktop

// The state glyph of a list row: on, off, attention or live.
Symbol {
    property string state: "off"
    size: 17
    name: state === "off" ? "circle"
        : state === "attention" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
    color: state === "off" ? QuorvelPalette.inkTertiary
         : state === "attention" ? QuorvelPalette.attention
         : state === "live" ? QuorvelPalette.positive : QuorvelPalette.brandInk
    secondary: state === "off" ? undefined : QuorvelPalette.ground
}
