import QtQuick
import Quorvel.Desktop

// The question before the local address is opened to anything. "Keep it on" is the default and answers Return.
SheetContent {
    title: model.texts.openDoorTitle
    body: model.texts.openDoorBody
    bodySecondary: true
    hasCancel: true
    cancelTitle: model.texts.openDoorConfirm
    confirmTitle: model.texts.openDoorCancel
    confirmProminent: true
    onCancelClicked: model.setAuthMode("open")
    onConfirmClicked: model.dismissSheet()
    onReturnPressed: model.dismissSheet()
}
