import QtQuick
import QtQuick.Layouts
import Quorvel.Desktop

// For an assistant Quorvel does not know: copy the generic configuration to paste into its MCP settings.
ColumnLayout {
    id: foot
    property QtObject model
    spacing: 8

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 16
        text: foot.model.copiedGeneric ? OnboardingWords.copyElseDone : OnboardingWords.copyElseBody
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: QuorvelPalette.inkSecondary
    }
    PlainButton {
        objectName: "copyElse"
        text: OnboardingWords.copyElseButton
        ink: QuorvelPalette.brandInk
        onClicked: foot.model.copyGenericConfiguration()
    }
}
