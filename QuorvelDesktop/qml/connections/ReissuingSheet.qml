import QtQuick
import Quorvel.Desktop

// The question before a new token. While the assistants are given the new token the question waits, busy, and a
// second press does nothing; only Escape answers it.
SheetContent {
    title: model.texts.reissueQuestion
    body: model.texts.reissueBody
    bodySecondary: true
    busy: model.rewriting
    hasCancel: true
    cancelTitle: model.texts.reissueConfirm
    cancelEnabled: !model.rewriting
    confirmTitle: model.texts.reissueCancel
    onCancelClicked: model.reissueToken()
    onConfirmClicked: model.dismissSheet()
    onEscapePressed: model.dismissSheet()
}
