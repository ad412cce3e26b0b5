import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel.Desktop

// The one sheet over the Connections pane, open while the model has one: picking an assistant, the report of
// one added, a refusal, the question before revoking, the open invitation, the questions before opening the
// address to anything and before a new token, and the report of rewritten assistants. Return answers the
// layout's default button and Escape its cancel button, where it has one.
Popup {
    id: sheetPopup
    property QtObject model
    readonly property var sheet: model ? model.sheet : undefined
    readonly property bool hasSheet: sheet !== undefined && sheet !== null
    readonly property string kind: hasSheet ? sheet.kind : ""
    readonly property var texts: model ? model.texts : ({})

    anchors.centerIn: parent
    width: 420
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    onHasSheetChanged: hasSheet ? open() : close()
    Component.onCompleted: if (hasSheet) open()

    background: Rectangle {
        radius: 12
        color: QuorvelPalette.raised
        border.color: QuorvelPalette.separator
        border.width: 1
    }

    // The keyboard roles of each layout's footer.
    function defaultAction() {
        switch (kind) {
        case "added": case "refused": case "rewritten": case "inviting": case "openingDoor":
            model.dismissSheet(); break
        case "revoking":
            model.revoke(sheet.id); break
        }
    }
    function cancelAction() {
        switch (kind) {
        case "picking": case "revoking": case "reissuing":
            model.dismissSheet(); break
        case "inviting":
            model.stopWaiting(); break
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheetPopup.opened
        onActivated: sheetPopup.defaultAction()
    }
    Shortcut {
        sequence: "Escape"
        enabled: sheetPopup.opened
        onActivated: sheetPopup.cancelAction()
    }

    contentItem: ColumnLayout {
        spacing: 12

        // Headline and body of each layout.
        Text {
            objectName: "sheetTitle"
            Layout.fillWidth: true
            visible: text.length > 0
            text: {
                switch (sheetPopup.kind) {
                case "picking": return sheetPopup.texts.addSheetTitle
                case "added": return sheetPopup.sheet.title
                case "refused": return sheetPopup.sheet.assistantName
                case "revoking": return sheetPopup.sheet.question
                case "inviting": return sheetPopup.texts.invitationTitle
                case "openingDoor": return sheetPopup.texts.openDoorTitle
                case "reissuing": return sheetPopup.texts.reissueQuestion
                case "rewritten": return sheetPopup.sheet.reissued ? sheetPopup.texts.reissueTitle : ""
                }
                return ""
            }
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: QuorvelPalette.ink
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: {
                switch (sheetPopup.kind) {
                case "picking": return sheetPopup.texts.addSheetBody
                case "added": return sheetPopup.sheet.summary
                case "refused": return sheetPopup.sheet.message
                case "revoking": return sheetPopup.sheet.body
                case "inviting": return sheetPopup.texts.otherBody
                case "openingDoor": return sheetPopup.texts.openDoorBody
                case "reissuing": return sheetPopup.texts.reissueBody
                case "rewritten": return sheetPopup.sheet.body || ""
                }
                return ""
            }
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: ["picking", "openingDoor", "reissuing", "rewritten"].indexOf(sheetPopup.kind) >= 0
                   ? QuorvelPalette.inkSecondary : QuorvelPalette.ink
        }

        // Picking: the assistants found, those missing, and another client.
        ScrollView {
            id: pickerScroll
            visible: sheetPopup.kind === "picking"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(pickList.implicitHeight, 280)
            clip: true
            ScrollBar.vertical.policy: pickList.implicitHeight > 280 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ColumnLayout {
                id: pickList
                // Clear of the scroll bar when it shows.
                width: pickerScroll.availableWidth - (implicitHeight > 280 ? 14 : 0)
                spacing: 6
                Repeater {
                    model: sheetPopup.kind === "picking" ? sheetPopup.model.addable.found : []
                    delegate: PickRow { required property var modelData; entry: modelData; sheetModel: sheetPopup.model }
                }
                Text {
                    visible: sheetPopup.kind === "picking" && sheetPopup.model.addable.missing.length > 0
                    Layout.topMargin: 8
                    text: sheetPopup.texts.missingHeader || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: QuorvelPalette.inkSecondary
                }
                Repeater {
                    model: sheetPopup.kind === "picking" ? sheetPopup.model.addable.missing : []
                    delegate: PickRow { required property var modelData; entry: modelData; sheetModel: sheetPopup.model }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    implicitHeight: 1
                    color: QuorvelPalette.separator
                }
                AbstractButton {
                    id: otherRow
                    objectName: "pickOther"
                    Layout.fillWidth: true
                    implicitHeight: otherColumn.implicitHeight + 8
                    onClicked: sheetPopup.model.addOther()
                    background: Rectangle {
                        radius: 6
                        color: otherRow.hovered ? QuorvelPalette.inset : "transparent"
                        FocusRing { target: otherRow; cornerRadius: 6 }
                    }
                    contentItem: ColumnLayout {
                        id: otherColumn
                        spacing: 2
                        RowLayout {
                            spacing: 10
                            Symbol { size: 22; name: "questionmark.app.dashed"; color: QuorvelPalette.inkSecondary }
                            Text {
                                text: sheetPopup.texts.otherTitle || ""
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
                            text: sheetPopup.texts.otherBody || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: QuorvelPalette.inkSecondary
                        }
                    }
                }
            }
        }
        // Added: the restart note and the configuration shown once.
        Text {
            Layout.fillWidth: true
            visible: sheetPopup.kind === "added" && !!sheetPopup.sheet.restartNote
            text: visible ? sheetPopup.sheet.restartNote : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        ColumnLayout {
            visible: sheetPopup.kind === "added" && !!sheetPopup.sheet.snippetText
            Layout.fillWidth: true
            spacing: 6
            TextEdit {
                text: parent.visible ? sheetPopup.sheet.snippetDestination : ""
                readOnly: true
                selectByMouse: true
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: snippet.implicitHeight + 16
                radius: 6
                color: QuorvelPalette.inset
                TextEdit {
                    id: snippet
                    x: 8
                    y: 8
                    width: parent.width - 16
                    text: parent.parent.visible ? sheetPopup.sheet.snippetText : ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.ink
                }
            }
            PushButton {
                small: true
                text: sheetPopup.texts.copyTitle || ""
                onClicked: sheetPopup.model.copySnippet(snippet.text)
            }
        }

        // Inviting: the address to give.
        ColumnLayout {
            visible: sheetPopup.kind === "inviting"
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: sheetPopup.texts.addressLabel || ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: QuorvelPalette.inkSecondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: inviteAddress.implicitHeight + 16
                radius: 6
                color: QuorvelPalette.inset
                TextEdit {
                    id: inviteAddress
                    x: 8
                    y: 8
                    width: parent.width - 16
                    text: sheetPopup.model ? sheetPopup.model.address : ""
                    readOnly: true
                    selectByMouse: true
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: Theme.caption
                    color: QuorvelPalette.ink
                }
            }
            PushButton {
                small: true
                text: sheetPopup.model && sheetPopup.model.copiedAddress ? sheetPopup.texts.copiedTitle
                                                                        : sheetPopup.texts.copyTitle || ""
                onClicked: sheetPopup.model.copyAddress()
            }
        }

        // Rewritten: the warning box when some assistant was missed.
        Rectangle {
            visible: sheetPopup.kind === "rewritten" && !!sheetPopup.sheet.warning
            Layout.fillWidth: true
            implicitHeight: warningText.implicitHeight + 26
            radius: 10
            color: Qt.rgba(QuorvelPalette.attention.r, QuorvelPalette.attention.g, QuorvelPalette.attention.b, 0.12)
            border.color: Qt.rgba(QuorvelPalette.attention.r, QuorvelPalette.attention.g, QuorvelPalette.attention.b, 0.35)
            border.width: 1
            Text {
                id: warningText
                x: 13
                y: 13
                width: parent.width - 26
                text: parent.visible ? sheetPopup.sheet.warning : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: QuorvelPalette.ink
            }
        }

        // The footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 12
            PushButton {
                objectName: "stopWaitingButton"
                visible: sheetPopup.kind === "inviting"
                text: sheetPopup.texts.invitationCancelTitle || ""
                onClicked: sheetPopup.model.stopWaiting()
            }
            Item { Layout.fillWidth: true }
            // The assistants are being given the new token: the question waits, and a second press does nothing.
            BusyIndicator {
                objectName: "sheetBusy"
                visible: running
                running: sheetPopup.kind === "reissuing" && !!sheetPopup.model && sheetPopup.model.rewriting
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
            }
            PushButton {
                objectName: "sheetCancel"
                visible: ["picking", "revoking", "reissuing", "openingDoor"].indexOf(sheetPopup.kind) >= 0
                enabled: !(sheetPopup.kind === "reissuing" && sheetPopup.model.rewriting)
                text: {
                    switch (sheetPopup.kind) {
                    case "picking": case "revoking": return sheetPopup.texts.addSheetCancel
                    case "reissuing": return sheetPopup.texts.reissueConfirm
                    case "openingDoor": return sheetPopup.texts.openDoorConfirm
                    }
                    return ""
                }
                onClicked: {
                    switch (sheetPopup.kind) {
                    case "reissuing": sheetPopup.model.reissueToken(); break
                    case "openingDoor": sheetPopup.model.setAuthMode("open"); break
                    default: sheetPopup.model.dismissSheet()
                    }
                }
            }
            PushButton {
                objectName: "sheetConfirm"
                visible: sheetPopup.kind !== "picking"
                // "Keep it on" answers Return, so it is drawn as the default.
                prominent: sheetPopup.kind === "added" || sheetPopup.kind === "inviting"
                           || sheetPopup.kind === "openingDoor"
                text: {
                    switch (sheetPopup.kind) {
                    case "revoking": return sheetPopup.texts.revokeTitle
                    case "reissuing": return sheetPopup.texts.reissueCancel
                    case "openingDoor": return sheetPopup.texts.openDoorCancel
                    }
                    return sheetPopup.texts.doneTitle || ""
                }
                onClicked: {
                    if (sheetPopup.kind === "revoking")
                        sheetPopup.model.revoke(sheetPopup.sheet.id)
                    else
                        sheetPopup.model.dismissSheet()
                }
            }
        }
    }
}
