import QtQuick
import Quorvel.Desktop

// The welcome screen: the product's name and one line fading in, then the app grid by itself, or at once on
// a click or Return.
FocusScope {
    id: splash
    required property OnboardingFlowModel model
    property bool reduceMotion: DesktopSettings.reduceMotion
    readonly property int stage: model ? model.splashStage : 0
    // Both lines have faded in.
    readonly property bool settled: stage >= 2 && splashName.opacity === 1 && splashLine.opacity === 1

    Component.onCompleted: model.startSplash(reduceMotion)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            splash.model.dismissSplash()
            event.accepted = true
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: splash.model.dismissSplash()
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: Theme.gap12
        Text {
            id: splashName
            objectName: "splashName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: OnboardingWords.splashName
            textFormat: Text.PlainText
            font.pixelSize: Theme.largeTitle
            font.weight: Font.Bold
            color: QuorvelPalette.ink
            opacity: splash.reduceMotion || splash.stage >= 1 ? 1 : 0
            transform: Translate { y: splash.reduceMotion || splash.stage >= 1 ? 0 : 10
                Behavior on y { NumberAnimation { duration: 550; easing.type: Easing.OutCubic } } }
            Behavior on opacity { NumberAnimation { duration: 550; easing.type: Easing.OutCubic } }
        }
        Text {
            id: splashLine
            objectName: "splashLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: OnboardingWords.splashLine
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3
            color: QuorvelPalette.inkSecondary
            opacity: splash.reduceMotion || splash.stage >= 2 ? 1 : 0
            transform: Translate { y: splash.reduceMotion || splash.stage >= 2 ? 0 : 10
                Behavior on y { NumberAnimation { duration: 550; easing.type: Easing.OutCubic } } }
            Behavior on opacity { NumberAnimation { duration: 550; easing.type: Easing.OutCubic } }
        }
    }
}
