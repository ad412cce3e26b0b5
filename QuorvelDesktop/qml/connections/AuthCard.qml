import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One mode of who gets in: its symbol, a radio mark and its title; tinted and ringed while selected. A change
// of selection fades over 0.15 s, at once when motion is reduced.
AbstractButton {
    id: card
    property string symbol
    property string title
    property string body
    property bool isSelected: false
    property bool reduceMotion: DesktopSettings.reduceMotion
    signal select()

    // The cards of a row share its width equally, whatever their titles.
    Layout.fillWidth: true
    Layout.preferredWidth: 0
    leftPadding: Theme.gap11
    rightPadding: Theme.gap11
    topPadding: Theme.gap9
    bottomPadding: Theme.gap9
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.description: body
    Accessible.checked: isSelected
    onClicked: select()

    background: Rectangle {
        objectName: "authCardFill"
        radius: Theme.radiusRow
        color: card.isSelected ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                         QuorvelPalette.brandInk.b, 0.14)
                               : QuorvelPalette.inset
        border.width: card.isSelected ? 1.5 : 1
        border.color: card.isSelected ? Qt.rgba(QuorvelPalette.brandInk.r, QuorvelPalette.brandInk.g,
                                                QuorvelPalette.brandInk.b, 0.55)
                                      : QuorvelPalette.separator
        Behavior on color {
            enabled: !card.reduceMotion
            ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
        Behavior on border.color {
            enabled: !card.reduceMotion
            ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
        FocusRing { target: card; cornerRadius: 10 }
    }
    contentItem: ColumnLayout {
        spacing: 7
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.gap6
            Symbol {
                size: 14
                name: card.symbol
                color: card.isSelected ? QuorvelPalette.brandInk : QuorvelPalette.inkSecondary
            }
            Item { Layout.fillWidth: true }
            Symbol {
                size: 13
                name: card.isSelected ? "largecircle.fill.circle" : "circle"
                color: card.isSelected ? QuorvelPalette.brandInk : QuorvelPalette.inkTertiary
            }
        }
        Text {
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: QuorvelPalette.ink
        }
    }
}
