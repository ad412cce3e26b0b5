import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The top bar: the mark (home) or the back button, the screen's title, and the status pill.
Item {
    id: header
    required property var panel
    required property StatusPanelModel panelModel
    readonly property bool home: panelModel.screen === StatusPanelModel.Home

    implicitHeight: row.implicitHeight + 24
    width: parent ? parent.width : 0

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.gap14
        anchors.rightMargin: Theme.gap14
        anchors.topMargin: Theme.gap12
        anchors.bottomMargin: Theme.gap12
        spacing: Theme.gap8

        Image {
            objectName: "headerMark"
            visible: header.home
            Layout.preferredWidth: PanelLayout.headerMark
            Layout.preferredHeight: PanelLayout.headerMark
            sourceSize.width: PanelLayout.headerMark
            sourceSize.height: PanelLayout.headerMark
            source: Icons.mark(QuorvelPalette.ink)
            Accessible.ignored: true
        }
        Button {
            id: back
            objectName: "backButton"
            visible: !header.home
            flat: true
            padding: Theme.gap2
            Layout.preferredWidth: Theme.iconRow
            Layout.preferredHeight: Theme.iconRow
            Accessible.name: header.panel.backTitle
            contentItem: Symbol {
                name: "chevron.left"
                size: 14
                color: QuorvelPalette.ink
            }
            background: Item { FocusRing { target: back; anchors.margins: Theme.focusRingInset } }
            onClicked: header.panelModel.goBack()
            HoverHandler {
                id: backHover
            }
            HelpTip {
                wanted: backHover.hovered
                pointer: backHover.point.position
                text: header.panel.backTitle
            }
        }
        Text {
            objectName: "headerTitle"
            Layout.fillWidth: true
            text: header.panel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: QuorvelPalette.ink
        }
        StatusPill {
            objectName: "statusPill"
            title: header.panel.pillTitle
            isLive: header.panel.serving
        }
    }
}
