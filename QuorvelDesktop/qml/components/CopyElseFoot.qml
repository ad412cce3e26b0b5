import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// For an assistant Quorvel does not know: copy the generic configuration to paste into its MCP settings.
// Below a divider, the sentence stays; the confirmation fades in beside the button while the copy is fresh, or
// under it where the two do not fit on one line. Its room is kept while it is hidden, so that it moves nothing
// and is never cut at the end of a scrolled list. A footer that appears starts without it: a copy made on
// another screen is not this one's.
ColumnLayout {
    id: foot
    property AssistantsStepModel model: null
    spacing: Theme.gap8

    Component.onCompleted: if (model) model.copiedGeneric = false
    onVisibleChanged: if (visible && model) model.copiedGeneric = false

    Rectangle {
        objectName: "copyElseDivider"
        Layout.fillWidth: true
        Layout.topMargin: Theme.gap8
        Layout.bottomMargin: Theme.gap8
        implicitHeight: Theme.hairline
        color: QuorvelPalette.separator
    }
    Text {
        objectName: "copyElseBody"
        Layout.fillWidth: true
        text: OnboardingWords.copyElseBody
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.callout
        color: QuorvelPalette.inkSecondary
    }
    GridLayout {
        Layout.fillWidth: true
        columns: copyButton.implicitWidth + columnSpacing + doneText.implicitWidth <= foot.width ? 2 : 1
        columnSpacing: Theme.gap12
        rowSpacing: Theme.gap6
        PushButton {
            id: copyButton
            objectName: "copyElse"
            text: OnboardingWords.copyElseButton
            onClicked: foot.model.copyGenericConfiguration()
        }
        Text {
            id: doneText
            objectName: "copyElseDone"
            Layout.fillWidth: true
            readonly property bool shown: foot.model !== null && foot.model.copiedGeneric
            opacity: shown ? 1 : 0
            Accessible.ignored: !shown
            text: OnboardingWords.copyElseDone
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: QuorvelPalette.inkSecondary
            Behavior on opacity {
                NumberAnimation { duration: DesktopSettings.reduceMotion ? 0 : 200; easing.type: Easing.InOutQuad }
            }
        }
    }
}
