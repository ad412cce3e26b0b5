import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// Settings › Connections: the two ways in (Direct, Local address) on the left, the page of the selected way
// on the right, and the pane's one sheet. Everything comes from the model; the pane keeps only which way is
// shown, and refreshes the model when it is shown and whenever the application becomes active.
Item {
    id: pane
    property QtObject model
    property QtObject window
    property string way: "direct"
    readonly property var record: model ? model.pane : ({})
    readonly property var texts: model ? model.texts : ({})
    readonly property bool ready: model !== null && model !== undefined

    implicitWidth: 860
    implicitHeight: 600

    Component.onCompleted: if (ready) model.refresh()
    // A revealed token is masked again once its window closes.
    Connections {
        target: pane.Window.window
        function onVisibleChanged() {
            if (pane.Window.window && !pane.Window.window.visible && pane.ready)
                pane.model.windowClosed()
        }
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && pane.visible && pane.ready)
                pane.model.refresh()
        }
    }

    function pillTitle() {
        if (way === "direct") return texts.alwaysOnTitle
        if (!record.isLocalOpen) return texts.offTitle
        return texts.modes[record.auth].title
    }
    function pillTone() {
        if (way === "direct") return "positive"
        if (!record.isLocalOpen) return "plain"
        return record.auth === "open" ? "attention" : "positive"
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: pane.ready

        // The list of ways.
        Rectangle {
            Layout.preferredWidth: 300
            Layout.fillHeight: true
            color: QuorvelPalette.ground
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 9
                Text {
                    Layout.fillWidth: true
                    text: pane.texts.subtitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
                StatusPill {
                    objectName: "summaryPill"
                    title: pane.record.summaryLine || ""
                    isLive: !!pane.record.summaryLive
                }
                Text {
                    Layout.topMargin: 10
                    text: pane.texts.waysInTitle || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.inkSecondary
                }
                Repeater {
                    model: ["direct", "local"]
                    delegate: AbstractButton {
                        id: wayRow
                        required property string modelData
                        readonly property bool selected: pane.way === modelData
                        readonly property bool lit: modelData === "direct" || !!pane.record.isLocalOpen
                        objectName: "way." + modelData
                        Layout.fillWidth: true
                        implicitHeight: 50
                        Accessible.name: pane.texts.ways[modelData].title
                        onClicked: pane.way = modelData
                        background: Rectangle {
                            radius: 8
                            color: wayRow.selected ? QuorvelPalette.selection : (wayRow.hovered ? QuorvelPalette.inset : "transparent")
                            FocusRing { target: wayRow; cornerRadius: 8 }
                        }
                        contentItem: RowLayout {
                            spacing: 11
                            anchors.leftMargin: 8
                            WayTile {
                                Layout.leftMargin: 8
                                symbol: pane.texts.ways[wayRow.modelData].symbol
                                isOn: wayRow.lit
                            }
                            ColumnLayout {
                                spacing: 1
                                Text {
                                    text: pane.texts.ways[wayRow.modelData].title
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.body
                                    font.weight: Font.Medium
                                    color: QuorvelPalette.ink
                                }
                                Text {
                                    objectName: "wayLine." + wayRow.modelData
                                    text: pane.record.lines ? pane.record.lines[wayRow.modelData] : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: QuorvelPalette.inkSecondary
                                    maximumLineCount: 1
                                }
                            }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                            RowIndicator {
                                Layout.rightMargin: 8
                                state: wayRow.lit ? "live" : "off"
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: QuorvelPalette.separator }

        // The page of the selected way.
        ScrollView {
            id: detail
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                width: detail.availableWidth - 48
                x: 24
                spacing: 16

                Item { implicitHeight: 8 }
                // Header: title, body, the state pill and, on the local page, the switch.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            text: pane.texts.ways[pane.way].title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.title3 + 3
                            font.weight: Font.DemiBold
                            color: QuorvelPalette.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            text: pane.texts.ways[pane.way].body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.callout
                            color: QuorvelPalette.inkSecondary
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 10
                        DetailBadge {
                            objectName: "statePill"
                            title: pane.pillTitle()
                            tint: pane.pillTone() === "attention" ? QuorvelPalette.attention
                                : pane.pillTone() === "positive" ? QuorvelPalette.positive : QuorvelPalette.inkSecondary
                        }
                        StateSwitch {
                            objectName: "localAddressSwitch"
                            visible: pane.way === "local"
                            label: pane.texts.ways.local.title
                            isOn: pane.model.localAddressEnabled
                            onFlipped: (on) => pane.model.localAddressEnabled = on
                        }
                    }
                }
                // The three figures.
                RowLayout {
                    spacing: 8
                    Repeater {
                        model: pane.record.stats ? pane.record.stats[pane.way] : []
                        delegate: Rectangle {
                            required property var modelData
                            implicitWidth: Math.max(110, statColumn.implicitWidth + 24)
                            implicitHeight: statColumn.implicitHeight + 18
                            radius: 9
                            color: QuorvelPalette.inset
                            ColumnLayout {
                                id: statColumn
                                x: 12
                                y: 9
                                spacing: 2
                                Text {
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.title3
                                    font.weight: Font.DemiBold
                                    color: modelData.tone === "attention" ? QuorvelPalette.attention
                                         : modelData.tone === "positive" ? QuorvelPalette.positive : QuorvelPalette.ink
                                }
                                Text {
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: QuorvelPalette.inkSecondary
                                }
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }

                // The Direct page.
                PaneCard {
                    visible: pane.way === "direct"
                    Layout.fillWidth: true
                    padding: 0
                    ColumnLayout {
                        width: parent.width
                        spacing: 0
                        ConnectionsCardTitle {
                            title: pane.texts.usingNowTitle || ""
                            Text {
                                text: pane.texts.nothingToConfigure || ""
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                color: QuorvelPalette.inkSecondary
                            }
                        }
                        CardDivider {}
                        Repeater {
                            model: pane.way === "direct" ? pane.model.directSessions : []
                            delegate: SessionRow {
                                required property var modelData
                                session: modelData
                                mode: "direct"
                            }
                        }
                        Text {
                            visible: pane.model.directSessions.length === 0
                            Layout.fillWidth: true
                            Layout.margins: 15
                            Layout.topMargin: 13
                            Layout.bottomMargin: 13
                            text: pane.texts.directEmptyBody || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.callout
                            color: QuorvelPalette.inkSecondary
                        }
                    }
                }
                Text {
                    visible: pane.way === "direct"
                    Layout.fillWidth: true
                    text: pane.texts.directPledge || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
                LinkButton {
                    visible: pane.way === "direct"
                    text: pane.texts.setUpAssistantTitle || ""
                    onClicked: pane.model.openAssistantsPane()
                }

                // The Local address page.
                LocalAddressPage {
                    visible: pane.way === "local"
                    Layout.fillWidth: true
                    model: pane.model
                    record: pane.record
                    texts: pane.texts
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    ConnectionsSheet {
        model: pane.model
    }
}
