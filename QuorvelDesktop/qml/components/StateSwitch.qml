import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// A switch that shows its owner's state: flipping it reports the wanted position through `flipped`, and it
// moves once its owner passes the new `isOn`.
Switch {
    id: toggle
    property bool isOn: false
    property string label
    signal flipped(bool on)

    checked: isOn
    padding: 0
    spacing: 0
    text: ""
    implicitWidth: Theme.switchWidth
    implicitHeight: Theme.switchHeight
    Accessible.name: label
    focusPolicy: Qt.StrongFocus
    onToggled: {
        const wanted = checked
        checked = Qt.binding(function() { return toggle.isOn })
        flipped(wanted)
    }
    indicator: Rectangle {
        x: 0
        y: (toggle.height - height) / 2
        implicitWidth: Theme.switchWidth
        implicitHeight: Theme.switchHeight
        radius: Theme.switchHeight / 2
        color: toggle.checked ? QuorvelPalette.brandInk : QuorvelPalette.inset
        border.color: toggle.checked ? QuorvelPalette.brandInk : QuorvelPalette.separator
        Rectangle {
            width: Theme.switchKnob
            height: Theme.switchKnob
            radius: Theme.switchKnob / 2
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: toggle.checked ? QuorvelPalette.onBrand : QuorvelPalette.raised
            border.color: QuorvelPalette.separator
            border.width: toggle.checked ? 0 : 1
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        FocusRing { target: toggle; cornerRadius: 10 }
    }
    contentItem: Item {}
}
