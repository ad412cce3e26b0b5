import QtQuick
import Quorvel.Desktop

// A short status in a capsule; while live, a dot that pulses (steady when motion is reduced).
Rectangle {
    id: pill
    property string title
    property bool isLive: false
    property bool reduceMotion: DesktopSettings.reduceMotion
    readonly property bool pulsing: pulse.running

    // From the text's metrics rather than the row's layout, so the size is known at once.
    implicitWidth: Math.ceil(metrics.advanceWidth) + (isLive ? 6 + 6 : 0) + 2 * (isLive ? 9 : 10)
    implicitHeight: Math.ceil(metrics.height) + 8
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: isLive ? Qt.rgba(QuorvelPalette.positive.r, QuorvelPalette.positive.g, QuorvelPalette.positive.b, 0.14)
                  : QuorvelPalette.inset

    TextMetrics {
        id: metrics
        text: pill.title
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.gap6
        Rectangle {
            id: dot
            objectName: "liveDot"
            visible: pill.isLive
            width: 6
            height: 6
            radius: 3
            anchors.verticalCenter: parent.verticalCenter
            color: QuorvelPalette.positive
            SequentialAnimation on opacity {
                id: pulse
                running: pill.isLive && !pill.reduceMotion
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.35; duration: 950; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 0.35; to: 1; duration: 950; easing.type: Easing.InOutQuad }
                onRunningChanged: if (!running) dot.opacity = 1
            }
        }
        Text {
            text: pill.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: pill.isLive ? QuorvelPalette.positive : QuorvelPalette.inkSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
