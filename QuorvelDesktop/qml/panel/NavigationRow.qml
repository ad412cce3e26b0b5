import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One row of the home screen: a symbol, a title over a subtitle, and a chevron; the whole row is the button.
Button {
    id: navigation
    property string title
    property string subtitle
    property string systemImage

    width: parent ? parent.width : 0
    flat: true
    leftPadding: Theme.gap12
    rightPadding: Theme.gap12
    topPadding: Theme.gap8
    bottomPadding: Theme.gap8
    Accessible.name: title + ", " + subtitle
    background: Rectangle {
        color: navigation.down || navigation.hovered ? QuorvelPalette.selection : "transparent"
        FocusRing { target: navigation; cornerRadius: 4; anchors.margins: Theme.focusRingInset }
    }
    contentItem: RowLayout {
        spacing: Theme.gap10
        Item {
            Layout.preferredWidth: Theme.iconRow
            Layout.preferredHeight: Theme.iconRow
            Symbol {
                anchors.centerIn: parent
                name: navigation.systemImage
                size: 15
                color: QuorvelPalette.inkSecondary
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: Theme.gap1
            Text {
                width: parent.width
                text: navigation.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                color: QuorvelPalette.ink
            }
            Text {
                width: parent.width
                text: navigation.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
        RowChevron {}
    }
}
