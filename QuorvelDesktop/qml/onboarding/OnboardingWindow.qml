import QtQuick
import Quorvel.Desktop

// "Set Up Quorvel": the first run's fixed 560 × 600 window over its flow model.
Window {
    id: window
    required property OnboardingFlowModel model
    required property AssistantsStepModel assistants

    title: "Set Up Quorvel"
    width: 560
    height: 600
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: 600
    maximumHeight: 600
    color: QuorvelPalette.ground

    FocusFollower {}

    OnboardingFlowView {
        anchors.fill: parent
        focus: true
        model: window.model
        assistants: window.assistants
        embeddedInSettings: false
        onFinish: window.close()
    }
}
