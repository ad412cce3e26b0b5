import QtQuick
import Quorvel.Desktop

// An assistant that could not be added, and why.
SheetContent {
    title: sheet?.assistantName ?? ""
    body: sheet?.message ?? ""
    confirmIsDefault: true
    onConfirmClicked: model.dismissSheet()
}
