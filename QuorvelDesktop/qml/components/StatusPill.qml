import QtQuick
import Quorvel.Desktop

// A short status in a capsule; while live, a dot that pulses (steady when motion is reduced). No wider than
// `maximumWidth`: a status longer than that wraps, and the capsule rounds only its corners.
Rectangle {
    id: pill
    property string title
    property bool isLive: false
    property bool reduceMotion: DesktopSettings.reduceMotion
    property real maximumWidth: Infinity
    readonly property bool pulsing: pulse.running
    readonly property real sidePadding: isLive ? 9 : 10
    readonly property real dotRoom: isLive ? 6 + 6 : 0
    readonly property bool wraps: label.lineCount > 1

    // From the text's metrics rather than the row's layout, so the size is known at once.
    implicitWidth: Math.ceil(metrics.advanceWidth) + dotRoom + 2 * sidePadding
    implicitHeight: (wraps ? label.implicitHeight : Math.ceil(metrics.height)) + 8
    width: Math.min(implicitWidth, maximumWidth)
    height: implicitHeight
    radius: wraps ? Theme.radiusRow : height / 2
    color: isLive ? Qt.rgba(QuorvelPalette.positive.r, QuorvelPalette.positive.g, QuorvelPalette.positive.b, 0.14)
                  : QuorvelPalette.inset

    TextMetrics {
        id: metrics
        text: pill.title
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
    }

    Row {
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
            id: label
            width: Math.min(implicitWidth, pill.width - pill.dotRoom - 2 * pill.sidePadding)
            text: pill.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: pill.isLive ? QuorvelPalette.positive : QuorvelPalette.inkSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
