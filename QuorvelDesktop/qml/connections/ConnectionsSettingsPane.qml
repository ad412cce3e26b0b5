import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// Settings › Connections: the two ways in (Direct, Local address) on the left, the page of the selected way
// on the right, and the pane's one sheet. Everything comes from the model; the pane keeps only which way is
// shown (`showsLocal`), and refreshes the model when it is shown and whenever the application becomes active.
Item {
    id: pane
    // Given by the settings window once the pane is made, or at once.
    property ConnectionsPaneModel model: null
    property SettingsWindowController window: null
    property bool showsLocal: false
    // The shown way's key in the model's maps of texts, lines, figures and pills.
    readonly property string way: showsLocal ? "local" : "direct"
    readonly property var record: model ? model.pane : ({})
    readonly property bool ready: model !== null && model !== undefined

    implicitWidth: 860
    implicitHeight: 600

    // The settings window gives the model after the pane is made, so both moments refresh.
    Component.onCompleted: if (ready) model.refresh()
    onModelChanged: if (model) model.refresh()
    // A revealed token is masked again once its window closes.
    Connections {
        target: pane.Window.window
        function onVisibleChanged() {
            if (pane.Window.window && !pane.Window.window.visible && pane.ready)
                pane.model.windowClosed()
        }
    }
    Connections {
        target: Application
        function onStateChanged() {
            if (Application.state === Qt.ApplicationActive && pane.visible && pane.ready)
                pane.model.refresh()
        }
    }

    // A way's text ("title", "symbol" or "body"); empty without the model.
    function wayText(shown, key) {
        return ready ? model.ways[shown][key] : ""
    }
    // The shown way's state pill, as the model words and colours it.
    readonly property var pill: record.pills ? record.pills[way] : ({})

    // One way in, in the list: its tile, its title over its line, and whether it is on.
    component WayRow: PaneRow {
        id: wayRow
        required property string way
        required property string title
        required property string symbol
        required property string line
        required property bool lit
        required property int mark
        objectName: "way." + way
        accessibilityLabel: title
        RowLayout {
            width: parent.width
            spacing: Theme.gap11
            WayTile {
                symbol: wayRow.symbol
                isOn: wayRow.lit
            }
            Column {
                Layout.fillWidth: true
                spacing: Theme.gap1
                Text {
                    width: parent.width
                    text: wayRow.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.Medium
                    color: QuorvelPalette.ink
                }
                Text {
                    objectName: "wayLine." + wayRow.way
                    width: parent.width
                    text: wayRow.line
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
            RowIndicator {
                objectName: "wayMark." + wayRow.way
                mark: wayRow.mark
            }
        }
    }

    PaneSplit {
        anchors.fill: parent
        visible: pane.ready

        // The list of ways.
        rows: PaneList {
            header: Column {
                spacing: Theme.gap10
                Text {
                    width: parent.width
                    text: pane.ready ? pane.model.subtitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.callout
                    color: QuorvelPalette.inkSecondary
                }
                StatusPill {
                    objectName: "summaryPill"
                    maximumWidth: parent.width
                    title: pane.record.summaryLine || ""
                    isLive: !!pane.record.summaryLive
                }
            }
            PaneListStrip {
                title: pane.ready ? pane.model.waysInTitle : ""
            }
            WayRow {
                way: "direct"
                title: pane.wayText("direct", "title")
                symbol: pane.wayText("direct", "symbol")
                line: pane.record.lines ? pane.record.lines.direct : ""
                lit: true
                mark: RowStates.Live
                isSelected: !pane.showsLocal
                onSelect: pane.showsLocal = false
            }
            WayRow {
                way: "local"
                title: pane.wayText("local", "title")
                symbol: pane.wayText("local", "symbol")
                line: pane.record.lines ? pane.record.lines.local : ""
                lit: !!pane.record.isLocalServing
                mark: pane.record.localMark !== undefined ? pane.record.localMark : RowStates.Off
                isSelected: pane.showsLocal
                onSelect: pane.showsLocal = true
            }
        }

        // The page of the selected way.
        detail: PaneDetail {
            id: detail
            // The page column's width inside the detail's padding.
            readonly property real pageWidth: width - 44

            // Header: title, body, the state pill and, on the local page, the switch.
            RowLayout {
                width: detail.pageWidth
                spacing: Theme.gap16
                ColumnBox {
                    Layout.fillWidth: true
                    spacing: Theme.gap4
                    Text {
                        text: pane.wayText(pane.way, "title")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.title3 + 3
                        font.weight: Font.DemiBold
                        color: QuorvelPalette.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: pane.wayText(pane.way, "body")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.callout
                        color: QuorvelPalette.inkSecondary
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: Theme.gap10
                    DetailBadge {
                        objectName: "statePill"
                        title: pane.pill.title || ""
                        tint: pane.pill.tone === RowStates.Alert ? QuorvelPalette.attention
                            : pane.pill.tone === RowStates.Positive ? QuorvelPalette.positive
                            : QuorvelPalette.inkSecondary
                    }
                    StateSwitch {
                        objectName: "localAddressSwitch"
                        visible: pane.showsLocal
                        label: pane.wayText("local", "title")
                        isOn: pane.model.localAddressEnabled
                        onFlipped: (on) => pane.model.localAddressEnabled = on
                    }
                }
            }
            // The three figures, onto more lines where the page is too narrow for them.
            Flow {
                objectName: "wayFigures"
                width: detail.pageWidth
                spacing: Theme.gap8
                Repeater {
                    model: pane.record.stats ? pane.record.stats[pane.way] : []
                    delegate: StatCell {
                        required property var modelData
                        value: modelData.value
                        label: modelData.label
                        tone: modelData.tone || RowStates.Plain
                    }
                }
            }

            // The Direct page.
            PaneCard {
                visible: !pane.showsLocal
                width: detail.pageWidth
                padding: 0
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    CardHeader {
                        Layout.fillWidth: true
                        title: pane.ready ? pane.model.usingNowTitle : ""
                        trailing: Text {
                            text: pane.ready ? pane.model.nothingToConfigure : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: QuorvelPalette.inkSecondary
                        }
                    }
                    CardDivider {}
                    Repeater {
                        model: pane.showsLocal ? null : pane.model.directSessions
                        delegate: SessionRow {
                            required property var modelData
                            session: modelData
                            mode: "direct"
                        }
                    }
                    Text {
                        visible: pane.model.directSessions.count === 0
                        Layout.fillWidth: true
                        Layout.margins: Theme.gap15
                        Layout.topMargin: Theme.gap13
                        Layout.bottomMargin: Theme.gap13
                        text: pane.ready ? pane.model.directEmptyBody : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.callout
                        color: QuorvelPalette.inkSecondary
                    }
                }
            }
            PledgeNote {
                visible: !pane.showsLocal
                width: detail.pageWidth
                text: pane.ready ? pane.model.directPledge : ""
            }
            LinkButton {
                visible: !pane.showsLocal
                text: pane.ready ? pane.model.setUpAssistantTitle : ""
                onClicked: pane.model.openAssistantsPane()
            }

            // The Local address page.
            LocalAddressPage {
                visible: pane.showsLocal
                width: detail.pageWidth
                model: pane.model
                record: pane.record
            }
        }
    }

    ConnectionsSheet {
        model: pane.model
    }
}
