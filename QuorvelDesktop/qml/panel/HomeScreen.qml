import QtQuick
import Quorvel.Desktop

// The home screen: the Apps and Assistants rows, and the set-up message when there is one.
Column {
    id: home
    required property var panel
    required property StatusPanelModel panelModel

    width: parent ? parent.width : 0
    topPadding: Theme.gap4
    bottomPadding: Theme.gap4

    NavigationRow {
        objectName: "appsRow"
        title: home.panelModel.appsTitle
        subtitle: home.panel.appsSubtitle
        systemImage: "square.grid.2x2.fill"
        onClicked: home.panelModel.showScreen("apps")
    }
    PanelDivider { inset: 44 }
    NavigationRow {
        objectName: "assistantsRow"
        title: home.panelModel.assistantsTitle
        subtitle: home.panel.assistantsSubtitle
        systemImage: "bubble.left.and.text.bubble.right.fill"
        onClicked: home.panelModel.showScreen("assistants")
    }
    SetupMessage {
        text: home.panelModel.setupMessage
        sidePadding: Theme.gap14
    }
}
