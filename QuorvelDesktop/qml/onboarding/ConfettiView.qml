import QtQuick
import Quorvel.Desktop

// The done screen's burst: one seeded burst of pieces drawn as rounded rectangles, played once. It takes no
// clicks; with reduced motion nothing is drawn.
Item {
    id: confetti
    property int seed: 1
    // Driven from 0 by the animation below.
    property real seconds
    readonly property bool drawn: !DesktopSettings.reduceMotion
    // A piece's size and corners at scale 1.
    readonly property real pieceWidth: burst.pieceWidth
    readonly property real pieceHeight: burst.pieceHeight
    readonly property real cornerRadius: burst.cornerRadius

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
            readonly property ConfettiView view: parent as ConfettiView
            x: modelData.x - width / 2
            y: modelData.y - height / 2
            width: view ? view.pieceWidth * modelData.scale : 0
            height: view ? view.pieceHeight * modelData.scale : 0
            radius: view ? view.cornerRadius * modelData.scale : 0
            rotation: modelData.angle
            color: modelData.colour
        }
    }
}
