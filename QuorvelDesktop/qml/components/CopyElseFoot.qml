import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// For an assistant Quorvel does not know: copy the generic configuration to paste into its MCP settings.
// Below a divider, the sentence stays; the confirmation fades in beside the button while the copy is fresh.
// A footer that appears starts without it: a copy made on another screen is not this one's.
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
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.gap12
        PushButton {
            objectName: "copyElse"
            text: OnboardingWords.copyElseButton
            onClicked: foot.model.copyGenericConfiguration()
        }
        Text {
            objectName: "copyElseDone"
            Layout.fillWidth: true
            readonly property bool shown: foot.model !== null && foot.model.copiedGeneric
            opacity: shown ? 1 : 0
            visible: opacity > 0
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
