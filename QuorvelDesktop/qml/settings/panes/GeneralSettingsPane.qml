import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The General pane: the automatic-updates switch and "Check for Updates…" on one card, and the privacy note.
// The switch shows the model's value and writes through it; the pane re-reads the stored value when it appears.
// The switch has the keyboard first.
FocusScope {
    id: pane
    required property GeneralPaneModel model
    property SettingsWindowController window: null

    // Within the loader, the pane takes the keyboard; within the pane, the switch.
    focus: true
    Component.onCompleted: if (model) model.refresh()

    // A titled switch: the title over a wrapping subtitle, the switch at the trailing end.
    component SettingsSwitchRow: Item {
        id: row
        property string title
        property string subtitle
        property bool isOn
        property alias control: toggle
        signal toggled(bool on)

        implicitHeight: labels.implicitHeight + 30
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 17
            anchors.rightMargin: 17
            anchors.topMargin: Theme.gap15
            anchors.bottomMargin: Theme.gap15
            spacing: Theme.gap16
            ColumnLayout {
                id: labels
                Layout.fillWidth: true
                spacing: Theme.gap3
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: QuorvelPalette.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
            }
            Switch {
                id: toggle
                objectName: "automaticUpdatesSwitch"
                Layout.alignment: Qt.AlignVCenter
                checked: row.isOn
                implicitWidth: 38
                implicitHeight: 22
                padding: 0
                opacity: enabled ? 1 : 0.5
                text: ""
                focus: row.enabled
                focusPolicy: Qt.StrongFocus
                Accessible.name: row.title
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(function() { return row.isOn })
                    row.toggled(wanted)
                }
                indicator: Rectangle {
                    x: 0
                    y: (toggle.height - height) / 2
                    implicitWidth: 38
                    implicitHeight: 22
                    radius: 11
                    color: toggle.checked ? QuorvelPalette.brandInk : QuorvelPalette.inset
                    border.color: toggle.checked ? QuorvelPalette.brandInk : QuorvelPalette.separator
                    Rectangle {
                        width: 18
                        height: 18
                        radius: 9
                        y: 2
                        x: toggle.checked ? parent.width - width - 2 : 2
                        color: toggle.checked ? QuorvelPalette.onBrand : QuorvelPalette.raised
                        border.color: QuorvelPalette.separator
                        border.width: toggle.checked ? 0 : 1
                        Behavior on x { NumberAnimation { duration: 120 } }
                    }
                    FocusRing { target: toggle; cornerRadius: 13 }
                }
                contentItem: Item {}
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        // A focus scope of its own: the switch inside has the keyboard first.
        focus: true
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroll.availableWidth - 44
            x: Theme.gap22
            y: Theme.gap22
            spacing: Theme.gap14

            PaneCard {
                Layout.fillWidth: true
                padding: 0

                SettingsSwitchRow {
                    id: updatesRow
                    width: parent.width
                    title: pane.model.toggleTitle
                    readonly property bool canCheck: pane.model ? pane.model.canCheck : true
                    subtitle: canCheck ? (pane.model.toggleSubtitle) : pane.model.unavailableReason
                    isOn: pane.model ? pane.model.automaticUpdates && canCheck : false
                    enabled: canCheck
                    onToggled: (on) => { if (pane.model) pane.model.automaticUpdates = on }
                }
                Rectangle {
                    x: 17
                    width: parent.width - 34
                    height: Theme.hairline
                    color: QuorvelPalette.separator
                }
                Item {
                    width: parent.width
                    implicitHeight: checkRow.implicitHeight + 26
                    RowLayout {
                        id: checkRow
                        anchors.fill: parent
                        anchors.leftMargin: 17
                        anchors.rightMargin: 17
                        anchors.topMargin: Theme.gap13
                        anchors.bottomMargin: Theme.gap13
                        spacing: Theme.gap12
                        Button {
                            id: checkButton
                            objectName: "checkForUpdatesButton"
                            text: pane.model.checkTitle
                            // A copy that cannot check says why once, as the switch's subtitle.
                            enabled: updatesRow.canCheck
                            opacity: enabled ? 1 : 0.5
                            focusPolicy: Qt.StrongFocus
                            leftPadding: Theme.gap14
                            rightPadding: Theme.gap14
                            topPadding: Theme.gap5
                            bottomPadding: Theme.gap5
                            Accessible.name: text
                            contentItem: Text {
                                text: checkButton.text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.body
                                color: QuorvelPalette.ink
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                implicitHeight: 26
                                radius: Theme.radiusControl
                                color: checkButton.down ? QuorvelPalette.selection : QuorvelPalette.inset
                                border.color: QuorvelPalette.separator
                                FocusRing { target: checkButton; cornerRadius: 7 }
                            }
                            onClicked: if (pane.model) pane.model.checkForUpdates()
                        }
                        Text {
                            Layout.fillWidth: true
                            text: pane.model.checkNote
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.callout
                            color: QuorvelPalette.inkSecondary
                        }
                    }
                }
            }

            PledgeNote {
                objectName: "pledgeNote"
                Layout.fillWidth: true
                text: pane.model.pledgeNote
            }
        }
    }
}
