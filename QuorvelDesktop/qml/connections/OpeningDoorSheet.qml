import QtQuick
import Quorvel.Desktop

// The question before the local address is opened to anything. "Keep it on" is the default and answers Return.
SheetContent {
    title: model.openDoorTitle
    body: model.openDoorBody
    bodySecondary: true
    hasCancel: true
    cancelTitle: model.openDoorConfirm
    confirmTitle: model.openDoorCancel
    confirmIsDefault: true
    onCancelClicked: model.setAuthMode("open")
    onConfirmClicked: model.dismissSheet()
}
