import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// The row above the first run's counted steps: the step label in capitals, and one pill per counted step,
// the current one wide. Without a progress (`total` 0) the label stands alone.
Item {
    id: header
    property string label
    property int index: 0
    property int total: 0
    property bool reduceMotion: DesktopSettings.reduceMotion

    implicitWidth: 300
    implicitHeight: Math.max(labelText.implicitHeight, 5)

    Text {
        id: labelText
        objectName: "stepLabel"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: header.label.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        font.letterSpacing: 0.7
        color: QuorvelPalette.brandInk
        Accessible.role: Accessible.Heading
        Accessible.name: header.label
    }

    StepPills {
        objectName: "stepPills"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: header.total > 0
        total: header.total
        current: header.index
        animated: !header.reduceMotion
        Accessible.ignored: true
    }
}
