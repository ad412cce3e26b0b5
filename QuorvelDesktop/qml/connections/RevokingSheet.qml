import QtQuick
import Quorvel.Desktop

// The question before a connection is revoked; Return revokes.
SheetContent {
    title: sheet?.question ?? ""
    body: sheet?.body ?? ""
    hasCancel: true
    cancelTitle: model.addSheetCancel
    confirmTitle: model.revokeTitle
    confirmIsDefault: true
    onCancelClicked: model.dismissSheet()
    onEscapePressed: model.dismissSheet()
    onConfirmClicked: model.revoke(sheet?.id ?? "")
}
