import QtQuick
import Quorvel.Desktop

// The whole status panel: the header, the current screen, and the footer, 352 wide on the ground colour.
// The left-arrow key goes back home; Escape closes the panel.
Rectangle {
    id: view
    required property StatusPanelModel panelModel
    readonly property var panel: panelModel.panel
    readonly property int screen: panelModel.screen

    implicitWidth: PanelLayout.width
    implicitHeight: column.implicitHeight
    width: PanelLayout.width
    color: QuorvelPalette.ground
    focus: true
    // A new screen starts the keyboard's Tab order again from the header.
    onScreenChanged: view.forceActiveFocus()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Left && event.modifiers === Qt.NoModifier && view.screen !== StatusPanelModel.Home) {
            view.panelModel.goBack()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            view.panelModel.dismissPanel()
            event.accepted = true
        }
    }

    Column {
        id: column
        width: parent.width

        PanelHeader {
            panel: view.panel
            panelModel: view.panelModel
        }
        PanelDivider {}
        HomeScreen {
            objectName: "homeScreen"
            visible: view.screen === StatusPanelModel.Home
            panel: view.panel
            panelModel: view.panelModel
        }
        PanelScroll {
            objectName: "appsScreen"
            visible: view.screen === StatusPanelModel.Apps
            AppsList {
                panelModel: view.panelModel
            }
        }
        PanelScroll {
            objectName: "assistantsScreen"
            visible: view.screen === StatusPanelModel.Assistants
            AssistantsList {
                panelModel: view.panelModel
            }
        }
        PanelDivider {}
        PanelFooter {
            items: view.panel.footer
            panelModel: view.panelModel
        }
    }
}
