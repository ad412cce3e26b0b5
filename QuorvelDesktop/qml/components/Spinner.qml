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
    contentItem: Item {
        id: wheel
        objectName: "spinnerWheel"
        visible: spinner.running
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: (wheel.width - width) / 2
                width: Math.max(1.5, wheel.width * 0.12)
                height: wheel.height * 0.3
                radius: width / 2
                color: spinner.tint
                opacity: 0.2 + 0.8 * (index + 1) / 8
                transform: Rotation { origin.x: width / 2; origin.y: wheel.height / 2; angle: index * 45 }
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible && !DesktopSettings.reduceMotion
        }
    }
}
