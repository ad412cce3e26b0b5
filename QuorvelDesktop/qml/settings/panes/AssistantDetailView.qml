import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// One assistant's page in the Assistants pane: where it stands, the one button that does the next sensible
// thing, what setting up does, the configuration of each way in with a copy button, and the full
// instructions. It draws `detail` (an assistant's page record) and only asks `actions` to act. The chosen way
// and the copy confirmation are the page's own and start afresh for each assistant.
Column {
    id: page
    property var detail: ({})
    property AssistantDetailActions actions: null
    property bool copied: false
    property string way: "direct"

    readonly property string assistant: detail.assistant || ""
    readonly property var texts: detail.texts || ({})
    readonly property var ways: detail.ways || []
    readonly property string heldEntry: detail.heldEntry || ""
    readonly property var shownWay: {
        for (let i = 0; i < ways.length; ++i) {
            if (ways[i].kind === way)
                return ways[i]
        }
        return ways.length > 0 ? ways[0] : null
    }

    // The width of the column it sits in, inside that column's padding.
    readonly property Column outerColumn: parent as Column
    width: outerColumn ? outerColumn.width - outerColumn.leftPadding - outerColumn.rightPadding : parent ? parent.width : 520

    // Each assistant's page opens on the way it is set up with, and follows it when that changes.
    readonly property string currentWay: detail.currentWay || "direct"
    onAssistantChanged: {
        copied = false
        way = currentWay
    }
    onCurrentWayChanged: way = currentWay

    function primary() {
        if (!actions || detail.primaryAction === RowStates.NoAction)
            return
        if (detail.primaryAction === RowStates.GetApp)
            actions.getAssistant(assistant)
        else if (detail.primaryAction === RowStates.OpenApp)
            actions.open(assistant)
        else
            actions.setUp(assistant, shownWay ? shownWay.kind : "direct")
    }


    // The header: icon, name over the status line, and the primary button.
    Item {
        width: page.width
        implicitHeight: header.implicitHeight + 10
        RowLayout {
            id: header
            x: Theme.gap12
            y: Theme.gap10
            width: parent.width - 2 * Theme.gap12
            spacing: Theme.gap10
            Image {
                Layout.preferredWidth: Theme.iconRow
                Layout.preferredHeight: Theme.iconRow
                sourceSize.width: 22
                sourceSize.height: 22
                source: page.assistant.length > 0 ? Icons.assistant(page.assistant, QuorvelPalette.inkSecondary) : ""
                Accessible.ignored: true
            }
            Column {
                Layout.fillWidth: true
                Layout.rightMargin: 8 - header.spacing
                spacing: Theme.gap1
                Text {
                    objectName: "assistantName"
                    width: parent.width
                    text: page.detail.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                PathText {
                    objectName: "statusLine"
                    width: parent.width
                    fullText: page.detail.stateTitle || ""
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: page.detail.state === RowStates.Connected ? QuorvelPalette.positive
                         : page.detail.state === RowStates.NotUpdated ? QuorvelPalette.attention
                         : QuorvelPalette.inkSecondary
                }
            }
            PageButton {
                objectName: "primaryButton"
                // None where no button helps: a settings file that must be mended first.
                visible: page.detail.primaryAction !== RowStates.NoAction
                text: page.detail.actionTitle || ""
                prominent: page.detail.state === RowStates.NotSetUp || page.detail.state === RowStates.NotUpdated
                onClicked: page.primary()
            }
        }
    }

    // What the last Set up did, under the button that was pressed; a refusal in the attention colour. Without
    // one, why an assistant is not updated, as its file says.
    PathText {
        objectName: "setUpOutcome"
        readonly property bool alerting: !!page.detail.outcomeFailed || !page.detail.outcome
        visible: text.length > 0
        x: Theme.gap14
        width: page.width - 2 * Theme.gap14
        topPadding: Theme.gap6
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: alerting ? QuorvelPalette.attention : QuorvelPalette.inkSecondary
        fullText: page.detail.outcome || page.detail.notUpdatedLine || ""
        Accessible.role: alerting ? Accessible.AlertMessage : Accessible.StaticText
    }

    Text {
        x: Theme.gap14
        width: page.width - 2 * Theme.gap14
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
        objectName: "blurb"
        topPadding: Theme.gap6
        bottomPadding: Theme.gap6
        text: page.detail.blurb || ""
    }

    PanelDivider {}
    DetailSection {
        objectName: "setUpSection"
        title: page.texts.setUpTitle || ""
        PathText {
            objectName: "setUpLine"
            x: Theme.gap14
            width: page.width - 2 * Theme.gap14
            topPadding: Theme.gap2
            bottomPadding: Theme.gap2
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
            // What Set up does on the way the page shows.
            fullText: (page.shownWay && page.shownWay.setUpLine) || page.detail.setUpLine || ""
        }
    }

    PanelDivider { visible: afterSection.visible }
    DetailSection {
        id: afterSection
        objectName: "afterSection"
        visible: (page.detail.restartNote || "").length > 0
        title: page.texts.afterTitle || ""
        PathText {
            x: Theme.gap14
            width: page.width - 2 * Theme.gap14
            topPadding: Theme.gap2
            bottomPadding: Theme.gap2
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
            fullText: page.detail.restartNote || ""
        }
    }

    PanelDivider { visible: configurationSection.visible }
    DetailSection {
        id: configurationSection
        objectName: "configurationSection"
        visible: page.ways.length > 0
        title: page.texts.configurationTitle || ""
        Column {
            x: Theme.gap14
            width: page.width - 2 * Theme.gap14
            topPadding: Theme.gap2
            bottomPadding: Theme.gap2
            spacing: Theme.gap8

            Row {
                id: picker
                objectName: "wayPicker"
                visible: page.ways.length >= 2
                Accessible.role: Accessible.PageTabList
                Accessible.name: page.texts.configurationTitle || ""
                Repeater {
                    model: OwnedRows { rows: page.ways; owner: page }
                    delegate: Button {
                        id: segment
                        required property var modelData
                        required property int index
                        required property AssistantDetailView owner
                        objectName: "way_" + modelData.kind
                        readonly property bool chosen: owner.shownWay !== null && owner.shownWay.kind === modelData.kind
                        checkable: true
                        checked: chosen
                        leftPadding: Theme.gap12
                        rightPadding: Theme.gap12
                        topPadding: Theme.gap3
                        bottomPadding: Theme.gap3
                        font.pixelSize: Theme.callout
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.checked: chosen
                        onClicked: {
                            owner.way = modelData.kind
                            checked = Qt.binding(function() { return segment.chosen })
                        }
                        contentItem: Text {
                            text: segment.modelData.title
                            textFormat: Text.PlainText
                            font: segment.font
                            color: segment.chosen ? QuorvelPalette.ink : QuorvelPalette.inkSecondary
                            horizontalAlignment: Text.AlignHCenter
                        }
                        background: Rectangle {
                            color: segment.chosen ? QuorvelPalette.raised : QuorvelPalette.inset
                            border.color: QuorvelPalette.separator
                            radius: Theme.radiusSmallControl
                            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                            FocusRing {
                                target: segment
                                cornerRadius: 5
                                anchors.margins: -Theme.focusRingOutsetTight
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "wayBlock"
                width: parent.width
                spacing: Theme.gap6
                // Where the configuration goes, and beside it, for a configuration that carries the token, the
                // Reveal that shows the token the configuration holds masked, as the Connections pane does. Above
                // the configuration, so that revealing a longer token moves neither it nor the button; the copy is
                // the configuration itself either way.
                Item {
                    width: parent.width
                    height: Math.max(destination.implicitHeight, revealButton.visible ? revealButton.implicitHeight : 0)
                    // A path: it breaks after its separators only, and a copy of it is the path as written.
                    PathEdit {
                        id: destination
                        objectName: "destination"
                        width: parent.width - (revealButton.visible ? revealButton.width + Theme.gap8 : 0)
                        y: Math.max(0, (parent.height - implicitHeight) / 2)
                        fullText: page.shownWay ? page.shownWay.destination : ""
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.inkSecondary
                    }
                    PageButton {
                        id: revealButton
                        objectName: "revealToken"
                        anchors.right: parent.right
                        visible: page.shownWay !== null && !!page.shownWay.holdsSecret
                        readonly property bool revealed: !!page.detail.isTokenRevealed
                        text: (revealed ? page.texts.hideTitle : page.texts.revealTitle) || ""
                        // As wide as its wider title, so that revealing moves nothing.
                        width: Math.max(revealWidth.advanceWidth, hideWidth.advanceWidth) + leftPadding + rightPadding
                        TextMetrics {
                            id: revealWidth
                            font: revealButton.font
                            text: page.texts.revealTitle || ""
                        }
                        TextMetrics {
                            id: hideWidth
                            font: revealButton.font
                            text: page.texts.hideTitle || ""
                        }
                        onClicked: if (page.actions) page.actions.revealToken(!revealed)
                    }
                }
                // Where the settings hold someone else's entry under Quorvel's name: that entry as it stands,
                // then what Set up again writes in its place.
                Text {
                    objectName: "heldTitle"
                    visible: page.heldEntry.length > 0
                    width: parent.width
                    text: page.texts.heldTitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.attention
                }
                Rectangle {
                    visible: page.heldEntry.length > 0
                    width: parent.width
                    height: heldEntry.implicitHeight + 16
                    radius: Theme.radiusControl
                    color: QuorvelPalette.inset
                    border.color: QuorvelPalette.attention
                    PathEdit {
                        id: heldEntry
                        objectName: "heldEntry"
                        x: Theme.gap8
                        y: Theme.gap8
                        width: parent.width - 2 * Theme.gap8
                        fullText: page.heldEntry
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.ink
                    }
                }
                Text {
                    objectName: "writesTitle"
                    visible: page.heldEntry.length > 0
                    width: parent.width
                    topPadding: Theme.gap2
                    text: page.texts.writesTitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.inkSecondary
                }
                Rectangle {
                    width: parent.width
                    height: configuration.implicitHeight + 16
                    radius: Theme.radiusControl
                    color: QuorvelPalette.inset
                    // Its paths break after their separators, as the destination's do; a token, which has
                    // none, where it must.
                    PathEdit {
                        id: configuration
                        objectName: "configuration"
                        x: Theme.gap8
                        y: Theme.gap8
                        width: parent.width - 2 * Theme.gap8
                        fullText: page.shownWay ? page.shownWay.configuration : ""
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.ink
                    }
                }
                Text {
                    objectName: "wayNote"
                    visible: text.length > 0
                    width: parent.width
                    text: page.shownWay ? page.shownWay.note : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
                Row {
                    spacing: Theme.gap8
                    PageButton {
                        objectName: "copyConfiguration"
                        text: page.texts.copyTitle || ""
                        onClicked: {
                            if (page.actions && page.shownWay)
                                page.actions.copyConfiguration(page.assistant, page.shownWay.kind)
                            page.copied = true
                        }
                    }
                    Text {
                        objectName: "copied"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.copied
                        opacity: page.copied ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                        text: page.texts.copiedTitle || ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.inkSecondary
                    }
                }
            }
        }
    }

    PanelDivider {}
    LinkButton {
        objectName: "guide"
        x: Theme.gap14
        topPadding: Theme.gap8
        bottomPadding: Theme.gap8
        text: page.texts.guideTitle || ""
        onClicked: if (page.actions) page.actions.openGuide(page.detail.guideURL || "")
    }
}
