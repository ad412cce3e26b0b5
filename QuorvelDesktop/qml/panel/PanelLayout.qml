pragma Singleton
import QtQuick

// The status panel's fixed sizes.
QtObject {
    readonly property int width: 352
    // The greatest height of the scroll area of the apps and assistants screens.
    readonly property real maxContentHeight: 360
    readonly property int rowIcon: 22
    readonly property int headerMark: 16
}
