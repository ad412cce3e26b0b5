import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// "Connect to Quorvel?": a small window above the others, as wide as its question and no wider, closed by
// its button or by the question's end. Where the screen leaves no room for it beside an open sheet, it narrows
// down to 280, its texts wrapping, to leave the sheet room beside it. As tall as its question, never taller
// than the screen's room: a question that does not fit then scrolls above its answers.
Window {
    id: window
    required property ConsentWindowController consent
    // The room the screen leaves the window, told as it shows; none known, no cap.
    property size fitsIn: Qt.size(0, 0)
    readonly property int tallest: fitsIn.height > 0 ? Math.floor(fitsIn.height) : view.implicitHeight
    readonly property int fittedHeight: Math.min(view.implicitHeight, tallest)
    title: consent.windowTitle
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowStaysOnTopHint
    width: 400
    height: fittedHeight
    minimumWidth: 280
    maximumWidth: 400
    minimumHeight: fittedHeight
    maximumHeight: fittedHeight
    color: QuorvelPalette.ground

    ConsentView {
        id: view
        anchors.fill: parent
        consent: window.consent
    }
}
