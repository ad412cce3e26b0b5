import QtQuick
import Quorvel.Desktop

// One pill per counted step of the first run: the current one wide, the passed ones inked.
Row {
    id: pills
    // The number of steps, and the current one (from 1).
    property int total: 0
    property int current: 0
    property bool animated: true

    spacing: Theme.gap5
    Repeater {
        model: pills.total
        Rectangle {
            id: pill
            required property int index
            readonly property StepPills row: parent as StepPills
            readonly property int number: index + 1
            readonly property bool isCurrent: row !== null && number === row.current
            readonly property bool isDone: row !== null && number < row.current
            objectName: "pill" + number
            width: isCurrent ? 26 : 10
            height: 5
            radius: 2.5
            color: isCurrent || isDone ? QuorvelPalette.brandInk : QuorvelPalette.inset
            Behavior on width {
                enabled: pill.row !== null && pill.row.animated
                NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
            }
        }
    }
}
