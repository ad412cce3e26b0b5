import QtQuick
import Quorvel.Desktop

// "Set Up Quorvel": the first run's window over its flow model, 560 × 600. Where the screen has less room it is
// shorter, down to 320 (below the status window rather than over it, on a small screen); each screen fits
// that height, scrolling what it lists.
Window {
    id: window
    required property OnboardingFlowModel model
    required property AssistantsStepModel assistants

    title: "Set Up Quorvel"
    width: 560
    height: 600
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: 320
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
