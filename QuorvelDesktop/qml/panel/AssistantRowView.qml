import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One installed assistant or live session: its icon and name (a button to its page when it is a known
// assistant), and what can be done with it or how it stands.
Item {
    id: assistantRow
    required property var row
    required property StatusPanelModel panelModel
    readonly property bool known: row.assistant.length > 0

    width: parent ? parent.width : 0
    implicitHeight: layout.implicitHeight

    // Set up, going while it has the keyboard (the row is set up), hands the keyboard, with its ring if it
    // showed one, to what the row shows in its place: Open, else the row's own button. It does so once the
    // row's other parts have followed the row's new state.
    Timer {
        id: handOver
        property int reason: Qt.OtherFocusReason
        interval: 0
        onTriggered: {
            if (!setUpButton.activeFocus || setUpButton.visible)
                return
            const next = openButton.visible ? openButton : page.visible ? page : null
            if (next)
                next.forceActiveFocus(reason)
        }
    }

    component Label: RowLayout {
        id: label
        property bool chevron: false
        // Whether the row's button has the keyboard.
        property bool focused: false
        required property string assistant
        required property string name
        spacing: Theme.gap10
        Image {
            Layout.preferredWidth: PanelLayout.rowIcon
            Layout.preferredHeight: PanelLayout.rowIcon
            sourceSize.width: PanelLayout.rowIcon
            sourceSize.height: PanelLayout.rowIcon
            source: Icons.assistant(label.assistant, QuorvelPalette.inkSecondary)
            Accessible.ignored: true
        }
        Text {
            id: nameText
            Layout.fillWidth: true
            text: label.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.body
            color: QuorvelPalette.ink
            HoverHandler {
                id: nameHover
            }
            // A name cut to fit is read whole in its tooltip, on hover or while its row has the keyboard.
            HelpTip {
                objectName: "wholeName"
                wanted: nameText.truncated && (nameHover.hovered || label.focused)
                pointer: nameHover.hovered ? nameHover.point.position : Qt.point(0, nameText.height - 14)
                text: label.name
            }
        }
        LeavesPanelGlyph { visible: label.chevron }
    }

    component SmallButton: Button {
        id: small
        padding: 0
        leftPadding: Theme.gap10
        rightPadding: Theme.gap10
        topPadding: Theme.gap3
        bottomPadding: Theme.gap3
        font.pixelSize: Theme.callout
        contentItem: Text {
            text: small.text
            textFormat: Text.PlainText
            font: small.font
            color: QuorvelPalette.brandInk
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.radiusSmallControl
            color: small.down ? QuorvelPalette.selection : QuorvelPalette.raised
            border.color: QuorvelPalette.separator
            FocusRing {
                target: small
                cornerRadius: Theme.radiusSmallControl
                anchors.margins: Theme.focusRingInset
            }
        }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.gap8
        anchors.rightMargin: Theme.gap12
        spacing: Theme.gap10

        Button {
            id: page
            objectName: "assistantButton_" + assistantRow.row.id
            visible: assistantRow.known
            Layout.fillWidth: true
            flat: true
            // Room inside the focus ring: it is drawn clear of the icon and the name.
            padding: Theme.gap4
            Accessible.name: assistantRow.row.accessibleName
            background: Rectangle {
                color: page.down || page.hovered ? QuorvelPalette.selection : "transparent"
                radius: Theme.radiusSmallControl
                FocusRing {
                    target: page
                    cornerRadius: Theme.radiusSmallControl
                    anchors.margins: Theme.focusRingInset
                }
            }
            contentItem: Label {
                chevron: true
                focused: page.visualFocus
                assistant: assistantRow.row.assistant
                name: assistantRow.row.label
            }
            onClicked: assistantRow.panelModel.openAssistant(assistantRow.row.assistant)
        }
        Label {
            visible: !assistantRow.known
            Layout.fillWidth: true
            // Where the button's padding puts a known assistant's icon and name.
            Layout.margins: Theme.gap4
            Layout.rightMargin: 0
            chevron: false
            assistant: assistantRow.row.assistant
            name: assistantRow.row.label
        }

        SmallButton {
            id: setUpButton
            objectName: "setUpButton"
            visible: assistantRow.known && assistantRow.row.state === RowStates.NotSetUp
            text: assistantRow.panelModel.setUpTitle
            onClicked: assistantRow.panelModel.setUpAssistant(assistantRow.row.assistant)
            onVisibleChanged: {
                if (!visible && activeFocus) {
                    handOver.reason = focusReason
                    handOver.restart()
                }
            }
        }
        SmallButton {
            id: openButton
            objectName: "openButton"
            visible: assistantRow.known && assistantRow.row.state === RowStates.SetUp && assistantRow.row.canOpen
            text: assistantRow.panelModel.openTitle
            onClicked: assistantRow.panelModel.launchAssistant(assistantRow.row.assistant)
        }
        Row {
            visible: assistantRow.row.state === RowStates.SetUp && !assistantRow.row.canOpen
            spacing: Theme.gap4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
            Text {
                text: assistantRow.panelModel.setUpTitle
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
        }
        Row {
            objectName: "connected"
            visible: assistantRow.row.state === RowStates.Connected
            spacing: Theme.gap6
            Accessible.role: Accessible.StaticText
            Accessible.name: assistantRow.row.overHTTP
                             ? assistantRow.panelModel.connectedTitle + " " + assistantRow.panelModel.overHTTPCaption
                             : assistantRow.panelModel.connectedTitle
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: QuorvelPalette.positive
            }
            Text {
                text: assistantRow.panelModel.connectedTitle
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
                Accessible.ignored: true
            }
            Text {
                visible: assistantRow.row.overHTTP
                text: assistantRow.panelModel.overHTTPCaption
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
                Accessible.ignored: true
            }
        }
    }
}
