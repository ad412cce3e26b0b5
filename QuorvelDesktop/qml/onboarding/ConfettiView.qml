import QtQuick
import Quorvel.Desktop

// The done screen's burst: one seeded burst of pieces drawn as rounded rectangles, played once. It takes no
// clicks; with reduced motion nothing is drawn.
Item {
    id: confetti
    property int seed: 1
    property real seconds: 0
    readonly property bool drawn: !DesktopSettings.reduceMotion

    ConfettiBurst {
        id: burst
        seed: confetti.seed
    }
    NumberAnimation on seconds {
        running: confetti.drawn
        from: 0
        to: burst.endTime
        duration: burst.endTime * 1000
    }
    Repeater {
        model: confetti.drawn ? burst.poses(confetti.seconds) : []
        Rectangle {
            required property var modelData
            x: modelData.x - width / 2
            y: modelData.y - height / 2
            width: burst.pieceWidth * modelData.scale
            height: burst.pieceHeight * modelData.scale
            radius: burst.cornerRadius * modelData.scale
            rotation: modelData.angle
            color: modelData.colour
        }
    }
}
