import QtQuick
import Quorvel.Desktop

// The question before a new token. While the assistants are given the new token the question waits, busy, and a
// second press does nothing; only Escape answers it.
SheetContent {
    title: model.reissueQuestion
    body: model.reissueBody
    bodySecondary: true
    busy: model.rewriting
    hasCancel: true
    cancelTitle: model.reissueConfirm
    cancelEnabled: !model.rewriting
    confirmTitle: model.reissueCancel
    onCancelClicked: model.reissueToken()
    onConfirmClicked: model.dismissSheet()
    onEscapePressed: model.dismissSheet()
}
