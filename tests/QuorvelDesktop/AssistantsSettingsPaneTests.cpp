// The Assistants pane on the offscreen platform over a stand-in assistants model written in QML: the rows and
// their marks, the search, the page of the paged assistant and where the page's actions go.

#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelDesktop/Panes/DetailPages.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Cursor set up, Goose connected, Zed found but not set up, Windsurf missing. The stand-in filters by name
// and pages the opened assistant while the search keeps it, else the first one kept.
const QByteArray assistantsPaneFixture = R"(
    property alias stand: stand
    QtObject {
        id: stand
        property string query: ""
        property var all: [
            { assistant: "cursor", name: "Cursor", line: "Set up for Cursor.", state: "setUp", installed: true },
            { assistant: "goose", name: "goose", line: "An agent.", state: "connected", installed: true },
            { assistant: "zed", name: "Zed", line: "An editor.", state: "notSetUp", installed: true },
            { assistant: "windsurf", name: "Windsurf", line: "An IDE.", state: "notInstalled", installed: false }
        ]
        function kept(row) { return row.name.toLowerCase().indexOf(query.toLowerCase()) >= 0 }
        property var foundRows: all.filter(row => row.installed && kept(row))
        property var missingRows: all.filter(row => !row.installed && kept(row))
        property bool hasMatches: foundRows.length + missingRows.length > 0
        property string onThisMacSummary: "1 connected"
        property string noMatchesLine: "No assistant matches " + query + "."
        property string paneSubtitle: "Every assistant Quorvel knows."
        property string searchPrompt: "Search assistants"
        property string onThisMacTitle: "On this Mac"
        property string missingHeader: "Not on this Mac yet"
        property string openedAssistant: "cursor"
        property string pagedAssistant: {
            const shown = foundRows.concat(missingRows)
            if (shown.some(row => row.assistant === openedAssistant))
                return openedAssistant
            return shown.length > 0 ? shown[0].assistant : ""
        }
        property var pages: ({})
        property var pagedAssistantDetail: pagedAssistant.length > 0 && pages[pagedAssistant] ? pages[pagedAssistant] : ({})
        property var calls: []
        property int refreshes: 0
        function refresh() { refreshes += 1 }
        function setUp(assistant) { calls.push("setUp " + assistant) }
        function open(assistant) { calls.push("open " + assistant) }
        function openDownloadPage(assistant) { calls.push("openDownloadPage " + assistant) }
        function copyConfiguration(assistant, way) { calls.push("copyConfiguration " + assistant + " " + way) }
        function openGuide(url) { calls.push("openGuide " + url) }
        property bool copiedGeneric: false
        function copyGenericConfiguration() { calls.push("copyGenericConfiguration") }
    }
    AssistantsSettingsPane {
        anchors.fill: parent
        model: stand
        assistants: stand
    }
)";

struct AssistantsPaneFixture {
    std::unique_ptr<QQuickWindow> window = panetests::fixtureWindow(assistantsPaneFixture, 1040, 680);
    QObject* stand = window->property("stand").value<QObject*>();

    AssistantsPaneFixture() {
        const auto page = [](Assistant assistant, AssistantDetail::State state) {
            return DetailPages::assistant(AssistantDetail::make(assistant, state, "/usr/bin/quorvel-mcp",
                                                                AssistantHTTPOffer::offered(), {}));
        };
        stand->setProperty(
            "pages",
            QVariantMap{{"cursor", page(Assistant::cursor, AssistantDetail::State::setUp(true))},
                        {"goose", page(Assistant::goose, AssistantDetail::State::connected())},
                        {"zed", page(Assistant::zed, AssistantDetail::State::notSetUp())},
                        {"windsurf", page(Assistant::windsurf, AssistantDetail::State::notInstalled())}});
        panetests::settle(*window);
    }
    QQuickItem* row(const QString& assistant) const {
        return desktoptests::item(*window, "assistantRow_" + assistant);
    }
    QStringList calls() const { return stand->property("calls").toStringList(); }
    void search(const QString& text) const {
        QQuickItem* field = desktoptests::item(*window, "searchText");
        field->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        for (const QChar c : text) {
            QTest::keyClick(window.get(), c.toLatin1());
        }
        panetests::settle(*window);
    }
};

TEST(AssistantsSettingsPane, RowsShowTheirMarksFoundOnesFirstAndMissingOnesDimmed) {
    const AssistantsPaneFixture pane;
    EXPECT_GE(pane.stand->property("refreshes").toInt(), 1) << "the pane refreshes the model as it appears";
    const struct {
        const char* assistant;
        const char* indicator;
        const char* word;
        double opacity;
    } cases[] = {{"cursor", "on", "set up", 1},
                 {"goose", "live", "connected", 1},
                 {"zed", "off", "not set up", 1},
                 {"windsurf", "off", "not installed", 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assistant);
        QQuickItem* row = pane.row(c.assistant);
        EXPECT_EQ(row->findChild<QQuickItem*>("rowIndicator")->property("state").toString(), c.indicator);
        EXPECT_EQ(panetests::accessible(row)->property("description").toString(), c.word);
        QQuickItem* icon = row->findChild<QQuickItem*>("rowIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_DOUBLE_EQ(icon->opacity(), c.opacity);
        // Dimmed or not, the row's words read at 4.5:1 or more against the pane.
        const QColor ground = pane.window->color();
        for (QQuickItem* text : row->findChildren<QQuickItem*>()) {
            if (text->inherits("QQuickText") && text->isVisible()) {
                const QColor shown =
                    desktoptests::shownOver(*text, text->property("color").value<QColor>(), ground);
                EXPECT_GE(desktoptests::contrast(shown, ground), 4.5)
                    << text->property("text").toString().toStdString();
            }
        }
    }
    // Found rows, then the missing strip, then the missing rows.
    EXPECT_LT(pane.row("zed")->y(), desktoptests::item(*pane.window, "missingStrip")->y());
    EXPECT_LT(desktoptests::item(*pane.window, "missingStrip")->y(), pane.row("windsurf")->y());
    EXPECT_TRUE(pane.row("cursor")->property("isSelected").toBool());
    EXPECT_FALSE(desktoptests::item(*pane.window, "noMatches")->isVisible());

    const desktoptests::Screen screen = desktoptests::capture(*pane.window, "assistants-pane");
    for (const char* text : {"ON THIS MAC", "1 connected", "NOT ON THIS MAC YET", "Open Cursor", "Cursor"}) {
        EXPECT_TRUE(screen.texts.contains(QString::fromUtf8(text))) << text;
    }
}

TEST(AssistantsSettingsPane, ASearchThatKeepsNothingShowsTheSentenceAndNoPage) {
    const AssistantsPaneFixture pane;
    pane.search("nothing like it");
    EXPECT_EQ(pane.stand->property("query").toString(), "nothing like it");
    EXPECT_TRUE(desktoptests::item(*pane.window, "onThisMacStrip")->isVisible());
    EXPECT_TRUE(desktoptests::item(*pane.window, "noMatches")->isVisible());
    EXPECT_FALSE(desktoptests::item(*pane.window, "missingStrip")->isVisible());
    EXPECT_THROW(pane.row("cursor"), std::runtime_error);
    const desktoptests::Screen screen = desktoptests::capture(*pane.window, "assistants-pane-no-match");
    EXPECT_TRUE(screen.texts.contains("No assistant matches nothing like it."));
    EXPECT_TRUE(screen.texts.contains("1 connected"));
    EXPECT_FALSE(screen.texts.contains("Full instructions")) << "no page without an assistant";
    // The footer still closes the list.
    QQuickItem* copyElse = desktoptests::item(*pane.window, "copyElse");
    EXPECT_TRUE(copyElse->isVisible());
    desktoptests::click(*pane.window, *copyElse);
    EXPECT_EQ(pane.calls(), QStringList{"copyGenericConfiguration"});
}

TEST(AssistantsSettingsPane, TheCopyFooterKeepsItsSentenceAndShowsCopiedBesideTheButtonOnlyWhileItIsTrue) {
    const AssistantsPaneFixture pane;
    pane.search("nothing like it");
    QQuickItem* body = desktoptests::item(*pane.window, "copyElseBody");
    QQuickItem* done = desktoptests::item(*pane.window, "copyElseDone");
    QQuickItem* button = desktoptests::item(*pane.window, "copyElse");
    EXPECT_TRUE(desktoptests::item(*pane.window, "copyElseDivider")->isVisible());
    EXPECT_FALSE(done->isVisible());

    pane.stand->setProperty("copiedGeneric", true);
    ASSERT_TRUE(desktoptests::processEventsUntil([&] { return done->opacity() == 1; }));
    EXPECT_TRUE(body->isVisible()) << "the sentence stays";
    const QPointF doneAt = done->mapToItem(nullptr, QPointF(0, done->height() / 2));
    const QPointF buttonAt = button->mapToItem(nullptr, QPointF(button->width(), button->height() / 2));
    EXPECT_GT(doneAt.x(), buttonAt.x()) << "beside the button";
    EXPECT_NEAR(doneAt.y(), buttonAt.y(), 2.0);
    (void)desktoptests::capture(*pane.window, "assistants-pane-copied");

    // The footer shown again (another screen's copy, or later) starts without the confirmation.
    QQuickItem* foot = body->parentItem();
    foot->setVisible(false);
    foot->setVisible(true);
    EXPECT_FALSE(pane.stand->property("copiedGeneric").toBool());
    EXPECT_TRUE(desktoptests::processEventsUntil([&] { return !done->isVisible(); }));
}

TEST(AssistantsSettingsPane, ARowClickOpensItsPageAndTheSearchMovesThePageToTheFirstKept) {
    const AssistantsPaneFixture pane;
    desktoptests::click(*pane.window, *pane.row("zed"));
    EXPECT_EQ(pane.stand->property("openedAssistant").toString(), "zed");
    EXPECT_TRUE(pane.row("zed")->property("isSelected").toBool());
    EXPECT_FALSE(pane.row("cursor")->property("isSelected").toBool());
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Zed");

    // "o" hides Zed: the first one kept pages, and its row is the selected one.
    pane.search("o");
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Cursor");
    EXPECT_TRUE(pane.row("cursor")->property("isSelected").toBool());
    pane.search("");
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Zed");
}

TEST(AssistantsSettingsPane, ThePagesActionsGoToTheModel) {
    const AssistantsPaneFixture pane;
    desktoptests::click(*pane.window, *pane.row("windsurf"));
    QQuickItem* primary = desktoptests::item(*pane.window, "primaryButton");
    EXPECT_EQ(primary->property("text").toString(), "Get Windsurf");
    desktoptests::click(*pane.window, *primary);
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "copyConfiguration"));
    desktoptests::click(*pane.window, *pane.row("zed"));
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "primaryButton"));
    EXPECT_FALSE(desktoptests::item(*pane.window, "copied")->isVisible()) << "another page starts afresh";
    desktoptests::click(*pane.window, *pane.row("cursor"));
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "primaryButton"));
    EXPECT_EQ(pane.calls(), (QStringList{"openDownloadPage windsurf", "copyConfiguration windsurf direct",
                                         "setUp zed", "open cursor"}));
}

} // namespace
} // namespace quorvel
