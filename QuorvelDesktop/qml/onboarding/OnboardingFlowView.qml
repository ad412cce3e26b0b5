import QtQuick
import Quorvel.Desktop

// The onboarding flow's root view: one screen at a time, chosen by the flow model's phase. The onboarding
// window shows it over the first-run model; the settings window's Apps pane over the re-entry model, where its
// grid phase is the Apps pane and a permission pass plays its cards inside the pane.
Item {
    id: flow
    required property OnboardingFlowModel model
    // The settings window's controller when the view is its Apps pane; unused here.
    property SettingsWindowController window: null
    // The assistants model of the assistants and done screens; none in the Apps pane.
    property AssistantsStepModel assistants: null
    property bool embeddedInSettings: true
    property bool reduceMotion: DesktopSettings.reduceMotion
    signal finish()

    readonly property string phase: model ? model.phaseName : ""
    readonly property string screenKey: phase === "grant" ? "grant:" + (model.card.app || "") : phase
    // The screen has stopped moving once its entrance has ended and it says it is still (a screen without a
    // `settled` property always is); `shownAs` names what it shows then: the phase, or a card's own state.
    property bool entered: false
    readonly property bool settled: entered && screen.item !== null && screen.item.settled !== false
    readonly property string shownAs: screen.item && screen.item.shownAs ? screen.item.shownAs : phase
    property string reported: ""

    // Tells the model once per screen and state, so that whoever waits for a still screen can look at it.
    function reportSettled() {
        if (settled && model && reported !== shownAs) {
            reported = shownAs
            model.screenSettled(shownAs)
        }
    }
    onSettledChanged: reportSettled()
    onShownAsChanged: reportSettled()
    onScreenKeyChanged: {
        reported = ""
        Qt.callLater(reportSettled)
    }

    Rectangle {
        anchors.fill: parent
        color: QuorvelPalette.ground
    }

    Loader {
        id: screen
        objectName: "flowScreen"
        width: parent.width
        height: parent.height
        focus: true
        sourceComponent: {
            switch (flow.screenKey) {
            case "splash": return splash
            case "grid": return grid
            case "assistants": return assistantsScreen
            case "done": return done
            case "": return null
            default: return flow.model.card.app ? grant : null
            }
        }
        onLoaded: {
            item.forceActiveFocus()
            entrance.stop()
            flow.entered = false
            flow.reported = ""
            const slides = flow.phase === "grant" && !flow.reduceMotion
            screen.x = slides ? 40 : 0
            screen.opacity = 0
            entrance.slides = slides
            entrance.start()
        }
        // The phase change's curve: ease out over 0.35 s; a card slides in from the trailing edge.
        ParallelAnimation {
            id: entrance
            property bool slides: false
            onFinished: flow.entered = true
            NumberAnimation {
                target: screen; property: "opacity"; to: 1
                duration: flow.reduceMotion ? 150 : 350; easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: screen; property: "x"; to: 0
                duration: entrance.slides ? 350 : 0; easing.type: Easing.OutCubic
            }
        }
    }

    Component {
        id: splash
        SplashScreen { model: flow.model }
    }
    Component {
        id: grid
        GridScreen { model: flow.model }
    }
    Component {
        id: grant
        GrantScreen { model: flow.model }
    }
    Component {
        id: assistantsScreen
        AssistantsScreen {
            model: flow.assistants
            flowModel: flow.model
            onAdvance: flow.model.finishAssistants()
            onBack: flow.model.goBack()
        }
    }
    Component {
        id: done
        DoneScreen {
            model: flow.model
            assistants: flow.assistants
            onFinish: flow.finish()
        }
    }
}
