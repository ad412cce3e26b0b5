import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// Picking an assistant to connect: those found, those missing, and another client.
SheetContent {
    id: picking
    title: model.addSheetTitle
    body: model.pickerBody
    bodySecondary: true
    hasCancel: true
    cancelTitle: model.addSheetCancel
    hasConfirm: false
    onCancelClicked: model.dismissSheet()
    onEscapePressed: model.dismissSheet()

    // At most 280 high, scrolled; all of it where the sheet scrolls already, in a short window. It takes the
    // wheel only while it scrolls itself: else the wheel passes on to the sheet, which scrolls it whole.
    Flickable {
        id: pickerScroll
        objectName: "pickerScroll"
        readonly property bool scrolls: !picking.scrolledBySheet && pickList.implicitHeight > 280
        Layout.fillWidth: true
        Layout.preferredHeight: scrolls ? 280 : pickList.implicitHeight
        contentWidth: width
        contentHeight: pickList.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: scrolls
        ScrollBar.vertical: ScrollBar {
            policy: pickerScroll.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ColumnLayout {
            id: pickList
            // Clear of the scroll bar when it shows.
            width: pickerScroll.width - (pickerScroll.scrolls ? 14 : 0)
            spacing: Theme.gap6
            Repeater {
                model: picking.model.addableFound
                delegate: PickRow {}
            }
            Text {
                visible: picking.model.addableMissing.count > 0
                Layout.topMargin: Theme.gap8
                text: picking.model.missingHeader || ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: QuorvelPalette.inkSecondary
            }
            Repeater {
                model: picking.model.addableMissing
                delegate: PickRow {}
            }
            Rectangle {
                visible: picking.model.offersOther && (picking.model.addableFound.count > 0
                                                       || picking.model.addableMissing.count > 0)
                Layout.fillWidth: true
                Layout.topMargin: Theme.gap6
                Layout.bottomMargin: Theme.gap6
                implicitHeight: Theme.hairline
                color: QuorvelPalette.separator
            }
            AbstractButton {
                id: otherRow
                objectName: "pickOther"
                visible: picking.model.offersOther
                Layout.fillWidth: true
                // Room inside the focus ring, as the rows above have.
                leftPadding: Theme.gap6
                rightPadding: Theme.gap6
                topPadding: Theme.gap4
                bottomPadding: Theme.gap4
                onClicked: picking.model.addOther()
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: otherRow.hovered ? QuorvelPalette.inset : "transparent"
                    FocusRing {
                        target: otherRow
                        cornerRadius: Theme.radiusControl
                        anchors.margins: Theme.focusRingInset
                    }
                }
                contentItem: ColumnLayout {
                    spacing: Theme.gap2
                    RowLayout {
                        spacing: Theme.gap10
                        Symbol { size: 22; name: "questionmark.app.dashed"; color: QuorvelPalette.inkSecondary }
                        Text {
                            text: picking.model.otherTitle || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: QuorvelPalette.ink
                        }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        RowChevron {}
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 32
                        text: picking.model.otherBody || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.inkSecondary
                    }
                }
            }
        }
    }
}
