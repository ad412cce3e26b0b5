import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The body of the Local address page: the off notice, the endpoint (address, who gets in, the token), what
// came in with no credential, the assistants that use it, the other clients added, and ask-before.
ColumnLayout {
    id: page
    required property ConnectionsPaneModel model
    property var record
    // Who gets in: compared as the model's enumeration; its key names the mode's texts.
    readonly property int auth: model ? model.auth : ConnectionsPaneModel.Token
    readonly property string authKey: model ? model.endpointAuth : "token"
    property bool reduceMotion: DesktopSettings.reduceMotion
    spacing: Theme.gap16

    component SmallCaps: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        font.capitalization: Font.AllUppercase
        color: QuorvelPalette.inkSecondary
        Accessible.role: Accessible.Heading
    }
    // One mode of who gets in; choosing it asks the model (which may first ask for confirmation).
    component ModeCard: AuthCard {
        required property string mode
        required property int authCase
        required property ConnectionsPaneModel paneModel
        objectName: "auth." + mode
        symbol: paneModel.modes[mode].symbol
        title: paneModel.modes[mode].title
        body: paneModel.modes[mode].body
        isSelected: paneModel.auth === authCase
        onSelect: paneModel.confirmAuthMode(mode)
    }
    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
    }

    // 0. Switched on, but the door did not open: why, once, before anything else.
    Text {
        objectName: "onFailure"
        visible: page.record.isLocalOpen && page.record.failure.length > 0
        Layout.fillWidth: true
        // The address and the command it quotes each stay on one line.
        text: LineBreaks.whole(page.record.failureLine)
        Accessible.name: page.record.failureLine
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.attention
    }

    // 1. Off notice.
    Rectangle {
        objectName: "offNotice"
        visible: !page.record.isLocalOpen
        Layout.fillWidth: true
        implicitHeight: offColumn.implicitHeight + 40
        radius: Theme.radiusCard
        color: "transparent"
        // A dashed border: four dashed edges.
        Canvas {
            anchors.fill: parent
            onPaint: {
                const context = getContext("2d")
                context.reset()
                context.strokeStyle = QuorvelPalette.separator
                context.lineWidth = 1
                context.setLineDash([4, 3])
                context.beginPath()
                context.roundedRect(0.5, 0.5, width - 1, height - 1, 11, 11)
                context.stroke()
            }
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
        }
        ColumnLayout {
            id: offColumn
            x: Theme.gap20
            y: Theme.gap20
            width: parent.width - 2 * Theme.gap20
            spacing: Theme.gap8
            Note { text: page.model.localOffBody }
            Text {
                objectName: "offFailure"
                visible: page.record.failure.length > 0
                Layout.fillWidth: true
                text: LineBreaks.whole(page.record.failureLine)
                Accessible.name: page.record.failureLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: QuorvelPalette.attention
            }
        }
    }

    // 2. The endpoint.
    PaneCard {
        objectName: "endpointCard"
        // Switched off, the page is the off notice alone, an invitation waiting or not.
        visible: page.record.isLocalOpen && page.record.hasAddress
        Layout.fillWidth: true
        padding: 0
        ColumnLayout {
            width: parent.width
            spacing: 0
            CardHeader {
                Layout.fillWidth: true
                title: page.model.endpointTitle
                trailing: Row {
                    spacing: Theme.gap6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: page.record.isLocalServing ? QuorvelPalette.positive : QuorvelPalette.attention
                    }
                    Text {
                        text: page.model.thisMacOnly
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: QuorvelPalette.inkSecondary
                    }
                }
            }
            CardDivider {}
            // The address row: the address, and its Copy button beside it or, in a narrow page, under it. In an
            // item that fills the card's width, which the grid's own fixed items would not ask for.
            Item {
                Layout.fillWidth: true
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                implicitHeight: addressRow.implicitHeight
                GridLayout {
                    id: addressRow
                    objectName: "addressRow"
                    width: parent.width
                    columns: addressBox.implicitWidth + columnSpacing + copyAddressButton.implicitWidth <= width ? 3 : 1
                    columnSpacing: Theme.gap12
                    rowSpacing: Theme.gap8
                    Rectangle {
                        id: addressBox
                        implicitWidth: addressText.implicitWidth + 24
                        implicitHeight: addressText.implicitHeight + 16
                        radius: Theme.radiusField
                        color: QuorvelPalette.inset
                        TextEdit {
                            id: addressText
                            objectName: "addressText"
                            x: Theme.gap12
                            y: Theme.gap8
                            text: page.record.address
                            readOnly: true
                            selectByMouse: true
                            font.family: "DejaVu Sans Mono"
                            font.pixelSize: Theme.callout
                            color: QuorvelPalette.ink
                        }
                    }
                    // Widens to "Copied" over 0.15 s, at once when motion is reduced.
                    PushButton {
                        id: copyAddressButton
                        objectName: "copyAddressButton"
                        small: true
                        text: page.model.copiedAddress ? page.model.copiedTitle : page.model.copyTitle
                        onClicked: page.model.copyAddress()
                        Behavior on implicitWidth {
                            enabled: !page.reduceMotion
                            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
                        }
                    }
                    Item { Layout.fillWidth: true; visible: addressRow.columns > 1 }
                }
            }
            CardDivider {}
            // Who gets in.
            ColumnBox {
                Layout.fillWidth: true
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                spacing: Theme.gap9
                RowLayout {
                    spacing: Theme.gap6
                    SmallCaps { text: page.model.authTitle }
                    // The assistants' configurations follow a change of mode; the modes wait meanwhile.
                    BusyIndicator {
                        objectName: "authBusy"
                        visible: running
                        running: page.model.rewriting
                        implicitWidth: 14
                        implicitHeight: 14
                        padding: 0
                    }
                }
                // The three side by side, sharing the width equally; one under the other in a page too narrow
                // for the widest three times.
                GridLayout {
                    id: authCards
                    objectName: "authCards"
                    Layout.fillWidth: true
                    columns: 3 * Math.max(openCard.implicitWidth, tokenCard.implicitWidth, approvalCard.implicitWidth)
                             + 2 * columnSpacing <= width ? 3 : 1
                    columnSpacing: Theme.gap8
                    rowSpacing: Theme.gap8
                    Accessible.name: page.model.authTitle
                    ModeCard { id: openCard; mode: "open"; authCase: ConnectionsPaneModel.Open; paneModel: page.model }
                    ModeCard {
                        id: tokenCard
                        mode: "token"
                        authCase: ConnectionsPaneModel.Token
                        paneModel: page.model
                    }
                    ModeCard {
                        id: approvalCard
                        mode: "approval"
                        authCase: ConnectionsPaneModel.Approval
                        paneModel: page.model
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: page.model.modes[page.authKey].body
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
            CardDivider {}
            // The token.
            ColumnBox {
                objectName: "tokenRow"
                Layout.fillWidth: true
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                spacing: Theme.gap9
                visible: page.model.tokenText.length > 0 || page.auth !== ConnectionsPaneModel.Token
                SmallCaps { visible: page.model.tokenText.length > 0; text: page.model.tokenTitle }
                // The buttons beside the token, or under it where beside it the token would have less than
                // `tokenRoom`; judged by the buttons at their widest, so that revealing it moves nothing.
                Item {
                    visible: page.model.tokenText.length > 0
                    Layout.fillWidth: true
                    implicitHeight: tokenLine.implicitHeight
                    GridLayout {
                        id: tokenLine
                        width: parent.width
                        readonly property real tokenRoom: 240
                        // Each small button has 10 of padding at either side.
                        readonly property real buttonsRoom: Math.max(revealWidth.advanceWidth, hideWidth.advanceWidth)
                                                            + copiedWidth.advanceWidth + 2 * (10 + 10) + Theme.gap12
                        columns: width - columnSpacing - buttonsRoom >= tokenRoom ? 2 : 1
                        columnSpacing: Theme.gap12
                        rowSpacing: Theme.gap8
                        TextMetrics {
                            id: revealWidth
                            font.pixelSize: Theme.caption
                            text: page.model.revealTitle
                        }
                        TextMetrics {
                            id: hideWidth
                            font.pixelSize: Theme.caption
                            text: page.model.hideTitle
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: tokenField.implicitHeight + 16
                            radius: Theme.radiusField
                            color: QuorvelPalette.inset
                            TextEdit {
                                id: tokenField
                                objectName: "tokenText"
                                x: Theme.gap10
                                y: Theme.gap8
                                width: parent.width - 2 * Theme.gap10
                                text: page.model.tokenText
                                readOnly: true
                                selectByMouse: page.model.isTokenRevealed
                                // A revealed token is read whole: small enough for one line in the usual width,
                                // and broken anywhere rather than run under the buttons in a narrower one.
                                wrapMode: TextEdit.WrapAnywhere
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: Theme.caption
                                color: QuorvelPalette.ink
                                Accessible.name: page.model.tokenTitle
                            }
                        }
                        RowLayout {
                            objectName: "tokenButtons"
                            spacing: Theme.gap12
                            PushButton {
                                objectName: "revealButton"
                                small: true
                                text: page.model.isTokenRevealed ? page.model.hideTitle : page.model.revealTitle
                                onClicked: page.model.isTokenRevealed = !page.model.isTokenRevealed
                            }
                            // Fades in and out with the revealed token over 0.15 s, at once when motion is reduced.
                            PushButton {
                                objectName: "copyTokenButton"
                                small: true
                                visible: page.model.isTokenRevealed || opacity > 0
                                opacity: page.model.isTokenRevealed ? 1 : 0
                                Behavior on opacity {
                                    enabled: !page.reduceMotion
                                    NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
                                }
                                // "Copied" once copied, as the address's button says; as wide as "Copied" from the
                                // start, so that the token beside it does not move.
                                text: (page.model.copiedToken ? page.model.copiedTitle : page.model.copyTitle) || ""
                                Layout.preferredWidth: Math.max(implicitWidth,
                                                                copiedWidth.advanceWidth + leftPadding + rightPadding)
                                TextMetrics {
                                    id: copiedWidth
                                    font.pixelSize: Theme.caption
                                    text: page.model.copiedTitle
                                }
                                onClicked: page.model.copyToken()
                            }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    // With a token, the mode's own paragraph above already says what it is for.
                    visible: text.length > 0
                    text: page.model.tokenText.length > 0 ? ""
                        : page.auth === ConnectionsPaneModel.Open ? page.model.openNoTokenBody
                        : page.auth === ConnectionsPaneModel.Approval ? page.model.approvalNoTokenBody : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
                LinkButton {
                    objectName: "reissueButton"
                    visible: page.model.tokenText.length > 0
                    font.pixelSize: Theme.caption
                    text: page.model.reissueTitle
                    onClicked: page.model.openReissue()
                }
            }
        }
    }

    // 3. Came in with no credential (open mode, switched on).
    PaneCard {
        objectName: "unkeyedCard"
        visible: page.record.isLocalOpen && page.auth === ConnectionsPaneModel.Open
        Layout.fillWidth: true
        padding: 0
        ColumnLayout {
            width: parent.width
            spacing: 0
            CardHeader { Layout.fillWidth: true; title: page.model.unkeyedTitle }
            CardDivider {}
            Repeater {
                model: page.auth === ConnectionsPaneModel.Open ? page.model.unkeyedSessions : null
                delegate: SessionRow {
                    required property var modelData
                    session: modelData
                    mode: "no credential"
                }
            }
            Note {
                visible: page.model.unkeyedSessions.count === 0
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                text: page.model.unkeyedEmptyBody
            }
        }
    }

    // 4a. Use it for.
    PaneCard {
        objectName: "useItForCard"
        visible: page.record.isLocalOpen
        Layout.fillWidth: true
        padding: 0
        ColumnLayout {
            width: parent.width
            spacing: 0
            CardHeader {
                Layout.fillWidth: true
                title: page.model.useItForTitle
                trailing: PushButton {
                    objectName: "addButton"
                    small: true
                    text: page.model.addTitle
                    onClicked: page.model.startAdding()
                }
            }
            CardDivider {}
            Note {
                readonly property var unavailable: page.model.modes[page.authKey].useItForUnavailable
                visible: unavailable !== undefined
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                text: unavailable || ""
            }
            Repeater {
                model: page.auth === ConnectionsPaneModel.Token ? page.model.endpoints : null
                delegate: ColumnBox {
                    id: endpointLine
                    required property var modelData
                    required property int index
                    required property ConnectionsPaneModel owner
                    Layout.fillWidth: true
                    spacing: 0
                    CardDivider { visible: endpointLine.index > 0; leadingInset: 50 }
                    EndpointRow {
                        endpoint: endpointLine.modelData
                        onSetOn: (on) => endpointLine.owner.setEndpointOn(endpointLine.modelData.assistant, on)
                    }
                }
            }
            Note {
                visible: page.auth === ConnectionsPaneModel.Token && page.model.endpoints.count === 0
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                text: page.model.emptyBody
            }
            CardDivider { visible: page.auth === ConnectionsPaneModel.Token }
            ColumnBox {
                visible: page.auth === ConnectionsPaneModel.Token
                Layout.fillWidth: true
                Layout.leftMargin: Theme.gap15
                Layout.rightMargin: Theme.gap15
                Layout.topMargin: Theme.gap11
                Layout.bottomMargin: Theme.gap11
                // Two paragraphs: what switching off does, then what Add… does.
                spacing: Theme.gap8
                Text {
                    objectName: "useItForNote"
                    Layout.fillWidth: true
                    text: page.model.useItForNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
                Text {
                    objectName: "addBody"
                    Layout.fillWidth: true
                    text: page.model.addBody
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.inkSecondary
                }
            }
        }
    }

    // 4b. Added: the connections stored (in token mode, other clients'), outside token mode the assistants set
    // up on the address with none, and the invitation.
    PaneCard {
        objectName: "addedCard"
        visible: page.record.isLocalOpen
                 && (page.model.unnamedLocalRows.count > 0 || page.record.isInviting)
        Layout.fillWidth: true
        padding: 0
        ColumnLayout {
            width: parent.width
            spacing: 0
            CardHeader { Layout.fillWidth: true; title: page.model.addedTitle }
            CardDivider {}
            ColumnBox {
                Layout.fillWidth: true
                Layout.margins: Theme.gap15
                Layout.topMargin: Theme.gap13
                Layout.bottomMargin: Theme.gap13
                spacing: Theme.gap8
                Repeater {
                    model: page.model.unnamedLocalRows
                    delegate: ConnectionRowView {}
                }
                // The invitation.
                Rectangle {
                    objectName: "invitationRow"
                    visible: page.record.isInviting
                    Layout.fillWidth: true
                    implicitHeight: invitation.implicitHeight + 20
                    radius: Theme.radiusBox
                    color: QuorvelPalette.inset
                    RowLayout {
                        id: invitation
                        x: Theme.gap12
                        y: Theme.gap10
                        width: parent.width - 2 * Theme.gap12
                        spacing: Theme.gap12
                        Spinner { objectName: "invitationSpinner"; running: page.record.isInviting }
                        ColumnBox {
                            Layout.fillWidth: true
                            spacing: Theme.gap2
                            Text {
                                Layout.fillWidth: true
                                text: page.model.invitationTitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.body
                                font.weight: Font.Medium
                                color: QuorvelPalette.ink
                            }
                            Text {
                                Layout.fillWidth: true
                                text: page.record.invitationBody
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: QuorvelPalette.inkSecondary
                            }
                        }
                        PushButton {
                            small: true
                            text: page.model.invitationCancelTitle
                            onClicked: page.model.stopWaiting()
                        }
                    }
                }
                Note {
                    visible: page.model.unnamedLocalRows.count === 0 && !page.record.isInviting
                    text: page.model.emptyBody
                }
            }
        }
    }

    // 4c. Ask before.
    PaneCard {
        visible: page.record.isLocalOpen
        Layout.fillWidth: true
        padding: 0
        ColumnLayout {
            width: parent.width
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.gap15
                Layout.rightMargin: Theme.gap15
                Layout.topMargin: Theme.gap13
                implicitHeight: askRow.implicitHeight
                RowLayout {
                    id: askRow
                    width: parent.width
                    spacing: Theme.gap12
                    Text {
                        Layout.fillWidth: true
                        text: page.model.askBeforeTitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.callout
                        font.weight: Font.Medium
                        color: QuorvelPalette.ink
                    }
                    StateSwitch {
                        objectName: "askBeforeSwitch"
                        label: page.model.askBeforeTitle
                        isOn: page.model.askBeforeConnect
                        onFlipped: (on) => page.model.askBeforeConnect = on
                    }
                }
            }
            Text {
                // Only approval mode asks for an assistant Quorvel did not set up.
                visible: page.auth === ConnectionsPaneModel.Approval
                Layout.fillWidth: true
                Layout.leftMargin: Theme.gap15
                Layout.rightMargin: Theme.gap15
                Layout.topMargin: Theme.gap4
                text: page.model.askBeforeBody
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
            Item { implicitHeight: 13 }
        }
    }
}
