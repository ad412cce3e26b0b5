import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// What one kind of sheet over the Connections pane shows above the footer: its headline, its body and, from the
// kind, the rest. The footer the sheet draws under it is described here and answers through the signals.
ColumnLayout {
    id: content
    required property ConnectionsPaneModel model
    // The sheet the model has open: its kind and the fields of that kind.
    readonly property var sheet: model.sheet
    property string title
    property string body
    property bool bodySecondary: false
    // The sheet scrolls what this shows, the window being too short for it: a list inside it need not scroll
    // on its own.
    property bool scrolledBySheet: false

    // The footer: the stop button on the left, the busy mark, the cancel and the confirm buttons on the right.
    property bool hasStop: false
    property string stopTitle
    property bool busy: false
    property bool hasCancel: false
    property string cancelTitle
    property bool cancelEnabled: true
    property bool hasConfirm: true
    property string confirmTitle: model.doneTitle || ""
    // Whether Return presses the confirm button; the footer then draws it as the default, in the accent.
    property bool confirmIsDefault: false
    signal stopClicked
    signal cancelClicked
    signal confirmClicked
    // Escape answers the layout's cancel button.
    signal escapePressed

    spacing: Theme.gap12

    Text {
        objectName: "sheetTitle"
        Layout.fillWidth: true
        visible: text.length > 0
        text: content.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: QuorvelPalette.ink
    }
    // A path in it breaks after its separators; an address or a command stays on one line.
    Text {
        objectName: "sheetBody"
        Layout.fillWidth: true
        visible: text.length > 0
        text: LineBreaks.path(content.body)
        Accessible.name: content.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: content.bodySecondary ? QuorvelPalette.inkSecondary : QuorvelPalette.ink
    }
}
