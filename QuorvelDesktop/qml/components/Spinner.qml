import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A small indeterminate progress spinner drawn at its own size: eight spokes turning, the brightest leading.
// It stands still when motion is reduced.
BusyIndicator {
    id: spinner
    property color tint: QuorvelPalette.inkSecondary

    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    contentItem: wheel

    // One of the eight spokes, `step` eighths of a turn round from the top; the later, the brighter.
    component Spoke: Rectangle {
        id: spoke
        property int step
        readonly property real wheelWidth: parent ? parent.width : 0
        readonly property real wheelHeight: parent ? parent.height : 0
        x: (wheelWidth - width) / 2
        width: Math.max(1.5, wheelWidth * 0.12)
        height: wheelHeight * 0.3
        radius: width / 2
        opacity: 0.2 + 0.8 * (step + 1) / 8
        transform: Rotation { origin.x: spoke.width / 2; origin.y: spoke.wheelHeight / 2; angle: spoke.step * 45 }
    }
    Item {
        id: wheel
        objectName: "spinnerWheel"
        visible: spinner.running
        Spoke { step: 0; color: spinner.tint }
        Spoke { step: 1; color: spinner.tint }
        Spoke { step: 2; color: spinner.tint }
        Spoke { step: 3; color: spinner.tint }
        Spoke { step: 4; color: spinner.tint }
        Spoke { step: 5; color: spinner.tint }
        Spoke { step: 6; color: spinner.tint }
        Spoke { step: 7; color: spinner.tint }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible && !DesktopSettings.reduceMotion
        }
    }
}
