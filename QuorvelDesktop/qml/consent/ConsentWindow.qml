import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// "Connect to Quorvel?": a small window above the others, as wide as its question and no wider, closed by
// its button or by the question's end.
Window {
    id: window
    required property ConsentWindowController consent
    title: consent.windowTitle
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowStaysOnTopHint
    width: 400
    height: view.implicitHeight
    minimumWidth: 400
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
