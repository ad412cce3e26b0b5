pragma Singleton
import QtQuick

// Type sizes of the interface, one pixel a point, in DejaVu Sans.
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
}
