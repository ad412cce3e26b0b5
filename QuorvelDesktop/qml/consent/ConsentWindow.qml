import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// "Connect to Quorvel?": a small window above the others, as wide as its question and no wider, closed by
// its button or by the question's end. Where the screen leaves no room for it beside an open sheet, it narrows
// down to 280, its texts wrapping, to leave the sheet room beside it.
Window {
    id: window
    required property ConsentWindowController consent
    title: consent.windowTitle
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowStaysOnTopHint
    width: 400
    height: view.implicitHeight
    minimumWidth: 280
    maximumWidth: 400
    minimumHeight: view.implicitHeight
    maximumHeight: view.implicitHeight
    color: QuorvelPalette.ground

    ConsentView {
        id: view
        anchors.fill: parent
        consent: window.consent
    }
}
