import QtQuick
import QtQuick.Templates as T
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

    readonly property int phase: model ? model.phase : OnboardingFlowModel.Splash
    readonly property string phaseName: model ? model.phaseName : ""
    readonly property string screenKey: phase === OnboardingFlowModel.Grant ? "grant:" + (model ? model.cardApp : "")
                                                                            : phaseName
    // The file of the screen shown: a card shares its screen with the next one (only its key changes).
    readonly property string screenFile: {
        if (!model)
            return ""
        switch (phase) {
        case OnboardingFlowModel.Splash: return "SplashScreen.qml"
        case OnboardingFlowModel.Grid: return "GridScreen.qml"
        case OnboardingFlowModel.Assistants: return "AssistantsScreen.qml"
        case OnboardingFlowModel.Done: return "DoneScreen.qml"
        case OnboardingFlowModel.Grant: return model.cardApp.length > 0 ? "GrantScreen.qml" : ""
        default: return ""
        }
    }
    // The screen has stopped moving once its entrance has ended and it says it is still (the welcome
    // screen and a card say so; the others always are); `shownAs` names what it shows then: the phase, or a
    // card's own state.
    property bool entered: false
    readonly property bool settled: {
        if (!entered || keysHeld || screen.item === null)
            return false
        const splash = screen.item as SplashScreen
        const grant = screen.item as GrantScreen
        return splash ? splash.settled : grant ? grant.settled : true
    }
    readonly property string shownAs: {
        const grant = screen.item as GrantScreen
        return grant ? grant.shownAs : phaseName
    }
    property string reported: ""

    // A key held down as a screen or card goes does nothing on the next one, however it came. One that came
    // by itself (after a granted card's pause, at the end of the welcome) takes no key at all until it has
    // been in sight a moment, from the end of its entrance: a key the person pressed for the screen before
    // it does nothing here.
    property bool keysHeld: false
    readonly property int keysHeldAfterEntrance: 400
    function holdKeysIfArrivedByItself() {
        keyGate.holdKeysDown()
        keysArm.stop()
        keysHeld = model !== null && model.arrivedByItself
        if (keysHeld && entered)
            keysArm.start()
    }
    onEnteredChanged: if (entered && keysHeld) keysArm.restart()
    KeyGate {
        id: keyGate
        item: flow
        holding: flow.keysHeld
    }
    Timer {
        id: keysArm
        interval: flow.keysHeldAfterEntrance
        onTriggered: flow.keysHeld = false
    }

    // Tells the model once per screen and state, so that whoever waits for a still screen can look at it.
    function reportSettled() {
        if (settled && model && reported !== shownAs) {
            reported = shownAs
            model.screenSettled(shownAs)
        }
    }
    // Whether a control outside the view has the keyboard (in the settings window: the sidebar, whose arrows
    // chose this pane). The screen before a new one may have taken the keyboard with it, leaving it on a
    // scope around the view; a new screen takes it then.
    function keyboardElsewhere() {
        const holder = flow.Window.activeFocusItem
        if (holder === null)
            return false
        for (let inside = holder; inside; inside = inside.parent) {
            if (inside === flow)
                return false
        }
        for (let around = flow.parent; around; around = around.parent) {
            if (around === holder)
                return false
        }
        return true
    }
    // The control that had the keyboard when each screen was left, by the screen's file: its name and whether
    // it showed its ring. A screen shown again (the Apps pane after a pass) gives it the keyboard back.
    property var keyboardLeft: ({})
    property string shownFile: ""
    function named(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = flow.named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function rememberKeyboard() {
        const holder = flow.Window.activeFocusItem
        // A card always starts on its own button: what had the keyboard when one was left is not kept.
        if (holder === null || holder.objectName.length === 0 || shownFile === "GrantScreen.qml")
            return
        for (let inside = holder.parent; inside; inside = inside.parent) {
            if (inside === screen.item) {
                const control = holder as T.Control
                keyboardLeft[shownFile] = {"name": holder.objectName, "ring": control !== null && control.visualFocus}
                return
            }
        }
    }
    // Gives the new screen's control the keyboard it had when its screen was left, if `give`; forgets it.
    function restoreKeyboard(give) {
        const left = keyboardLeft[shownFile]
        delete keyboardLeft[shownFile]
        const control = left && give ? flow.named(screen.item as Item, left.name) : null
        if (control)
            control.forceActiveFocus(left.ring ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    // Builds the screen of `screenFile` afresh over the models it needs.
    function showScreen() {
        rememberKeyboard()
        shownFile = screenFile
        switch (screenFile) {
        case "":
            screen.source = ""
            break
        case "AssistantsScreen.qml":
            screen.setSource(screenFile, {"model": flow.assistants, "flowModel": flow.model})
            break
        case "DoneScreen.qml":
            screen.setSource(screenFile, {"model": flow.model, "assistants": flow.assistants})
            break
        default:
            screen.setSource(screenFile, {"model": flow.model})
        }
    }
    onSettledChanged: reportSettled()
    onShownAsChanged: reportSettled()
    onScreenKeyChanged: {
        reported = ""
        holdKeysIfArrivedByItself()
        settleLater.restart()
    }
    onScreenFileChanged: showScreen()
    Component.onCompleted: showScreen()

    // A new card's screen reports once the change has run its course.
    Timer {
        id: settleLater
        interval: 0
        onTriggered: flow.reportSettled()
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
        onLoaded: {
            const takes = !flow.embeddedInSettings || !flow.keyboardElsewhere()
            if (takes)
                item.forceActiveFocus()
            flow.restoreKeyboard(takes)
            const card = item as GrantScreen
            if (takes && card)
                card.takeKeyboard()
            entrance.stop()
            keysArm.stop()
            flow.entered = false
            flow.reported = ""
            const slides = flow.phase === OnboardingFlowModel.Grant && !flow.reduceMotion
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

    // The assistants and done screens' ways on.
    Connections {
        target: screen.item as AssistantsScreen
        function onAdvance() { flow.model.continueAfterAssistants() }
        function onBack() { flow.model.back() }
    }
    Connections {
        target: screen.item as DoneScreen
        function onFinish() { flow.finish() }
    }
}
