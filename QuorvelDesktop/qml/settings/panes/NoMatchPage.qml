import QtQuick
import Quorvel.Desktop

// The page half of a pane whose search keeps nothing: a heading that quotes the search, what to do, and a
// button that clears the search. Centred in the item it fills.
Item {
    id: page
    property string title
    property string body
    signal clearSearch

    Column {
        anchors.centerIn: parent
        width: Math.min(page.width - 2 * Theme.gap22, 360)
        spacing: Theme.gap10
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "magnifyingglass"
            size: 28
            color: QuorvelPalette.inkSecondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: QuorvelPalette.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.body
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: QuorvelPalette.inkSecondary
        }
        PageButton {
            objectName: "clearSearch"
            anchors.horizontalCenter: parent.horizontalCenter
            text: OnboardingWords.clearSearch
            onClicked: page.clearSearch()
        }
    }
}
