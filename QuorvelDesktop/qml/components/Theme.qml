pragma Singleton
import QtQuick

// The interface's tokens: type sizes (one pixel a point, in DejaVu Sans), the spacing scale, corner radii,
// icon sizes, the switch's geometry and the focus ring's.
QtObject {
    readonly property string fontFamily: "DejaVu Sans"
    readonly property int largeTitle: 26
    readonly property int title: 22
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int caption: 10
    readonly property int caption2: 10

    // Spacing: the gaps between items and the paddings, margins and insets of the views, in pixels. Each name
    // says its size, so a view reads as it is laid out and a size outside the scale stands out.
    readonly property int gap1: 1
    readonly property int gap2: 2
    readonly property int gap3: 3
    readonly property int gap4: 4
    readonly property int gap5: 5
    readonly property int gap6: 6
    readonly property int gap8: 8
    readonly property int gap9: 9
    readonly property int gap10: 10
    readonly property int gap11: 11
    readonly property int gap12: 12
    readonly property int gap13: 13
    readonly property int gap14: 14
    readonly property int gap15: 15
    readonly property int gap16: 16
    readonly property int gap20: 20
    readonly property int gap22: 22
    readonly property int gap24: 24

    // A separator line's thickness.
    readonly property int hairline: 1

    // Corner radii, by what they round.
    readonly property real radiusSmallControl: 5
    readonly property real radiusControl: 6
    readonly property real radiusField: 8
    readonly property real radiusRow: 9
    readonly property real radiusBox: 10
    readonly property real radiusCard: 11
    readonly property real radiusSheet: 12

    // Icon sizes, by where the icon sits: a row's leading icon, a connection row's, a settings pane list row's,
    // and the product mark over a window's message.
    readonly property int iconRow: 22
    readonly property int iconConnectionRow: 24
    readonly property int iconPaneRow: 28
    readonly property int iconMark: 40

    // The on/off switch: its track and its knob.
    readonly property int switchWidth: 30
    readonly property int switchHeight: 18
    readonly property int switchKnob: 14

    // The keyboard-focus ring: its stroke; how far it stands outside its control (the usual ring, and the
    // tight ring of links, segments and the search field); and how far inside a control with no room around.
    readonly property int focusRingWidth: 2
    readonly property int focusRingOutset: 3
    readonly property int focusRingOutsetTight: 2
    readonly property int focusRingInset: 1
}
