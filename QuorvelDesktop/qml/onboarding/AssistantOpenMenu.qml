import QtQuick
import QtQuick.Controls.Basic
import Quorvel.Desktop

// The done screen's menu of the assistants that can be opened, one item per row (`id`, `name`); it tells
// which one was chosen.
Menu {
    id: menu
    required property var assistants
    signal chosen(string assistant)

    Instantiator {
        model: menu.assistants
        delegate: MenuItem {
            id: openItem
            required property var modelData
            objectName: "openItem_" + modelData.id
            text: modelData.name
            onTriggered: (openItem.menu as AssistantOpenMenu).chosen(openItem.modelData.id)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
