// The Assistants pane on the offscreen platform over the real assistants model with recorded effects: the
// rows and their marks, the search, the page of the paged assistant and where the page's actions go.

#include "AssistantsModelRig.h"
#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/EndpointToken.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Sessions/ClientIdentity.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/Instant.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/QuorvelPalette.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const QByteArray assistantsPaneFixture = R"(
    required property AssistantsStepModel assistantsModel
    AssistantsSettingsPane {
        objectName: "assistantsPane"
        anchors.fill: parent
        model: assistantsModel
    }
)";

// Cursor set up, goose connected, Zed found but not set up, Windsurf missing; Cursor's page opened. The
// model finds nothing until the pane refreshes it.
struct AssistantsPaneFixture : desktoptests::AssistantsModelRig {
    testing::LogCapture log;
    SessionRegistry sessions{log.logger(), queue};
    std::unique_ptr<QQuickWindow> window;
    AssistantsPaneState* state = nullptr;

    /// `leftoverQuery`: a search typed before the pane appears (in the first run's assistants step).
    explicit AssistantsPaneFixture(const std::string& leftoverQuery = {}) {
        for (const Assistant found :
             {Assistant(Assistant::cursor), Assistant(Assistant::goose), Assistant(Assistant::zed)}) {
            // Found by its support folder.
            const std::string_view path = found.detection().supportPaths.at(0);
            std::filesystem::create_directories(home.path() + std::string(path.substr(1)));
        }
        model->track(sessions);
        model->setUp(Assistant::cursor);
        background.runAll();
        queue.runAll();
        // Cursor confirms the entry its install link brought: its settings hold the bridge's.
        desktoptests::markSetUpOverTheBridge(*defaults, home.path(), Assistant::cursor);
        model->readFiles();
        background.runAll();
        queue.runAll();
        const std::int64_t id = sessions.opened(utcInstant(2026, 3, 11, 9, 30), Session::Via::socket());
        sessions.initialized(id, ClientIdentity{"goose", "1.0"});
        sessions.flush();
        queue.runAll();
        foundBeforeThePane = model->installed().size();
        model->setQuery(leftoverQuery);

        window = panetests::fixtureWindow(assistantsPaneFixture, 1040, 680,
                                          {{"assistantsModel", QVariant::fromValue(model.get())}});
        state = desktoptests::item(*window, "assistantsPane")
                    ->property("assistants")
                    .value<AssistantsPaneState*>();
        state->setOpenedAssistant("cursor");
        panetests::settle(*window);
    }
    QQuickItem* row(const QString& assistant) const {
        return desktoptests::item(*window, "assistantRow_" + assistant);
    }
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

    std::size_t foundBeforeThePane = 0;
};

TEST(AssistantsSettingsPane, RowsShowTheirMarksFoundOnesFirstAndMissingOnesDimmed) {
    const AssistantsPaneFixture pane;
    EXPECT_EQ(pane.foundBeforeThePane, 0u);
    EXPECT_EQ(pane.model->installed().size(), 3u) << "the pane refreshes the model as it appears";
    const struct {
        const char* assistant;
        RowStates::Mark indicator;
        const char* word;
        double opacity;
    } cases[] = {{"cursor", RowStates::Mark::On, "set up", 1},
                 {"goose", RowStates::Mark::Live, "connected", 1},
                 {"zed", RowStates::Mark::Off, "not set up", 1},
                 {"windsurf", RowStates::Mark::Off, "not installed", 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assistant);
        QQuickItem* row = pane.row(c.assistant);
        EXPECT_EQ(row->findChild<QQuickItem*>("rowIndicator")->property("mark").toInt(), int(c.indicator));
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
    for (const char* text :
         {"ON THIS COMPUTER", "1 connected", "NOT ON THIS COMPUTER YET", "Open Cursor", "Cursor"}) {
        EXPECT_TRUE(screen.texts.contains(QString::fromUtf8(text))) << text;
    }
}

// Tab reaches the search, every row and the page's buttons, each in view with its ring whole, in the
// window's size and in its smallest, where the list and the page scroll.
TEST(AssistantsSettingsPane, TabWalksTheSearchRowsAndPageWithEveryStopInView) {
    const QSize sizes[] = {{1040, 680}, {940, 620}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const AssistantsPaneFixture pane;
        pane.window->resize(size);
        panetests::settle(*pane.window);
        pane.window->requestActivate();
        (void)QTest::qWaitForWindowActive(pane.window.get());
        EXPECT_EQ(desktoptests::tabWalkFaults(*pane.window), std::vector<std::string>{});
        std::vector<QQuickItem*> reached;
        QQuickItem* searchText = desktoptests::item(*pane.window, "searchText");
        for (int press = 0; press < 80; ++press) {
            QTest::keyClick(pane.window.get(), Qt::Key_Tab);
            reached.push_back(pane.window->activeFocusItem());
            if (reached.back() == searchText) {
                // The field shows the keyboard with a ring around it, not only with its caret.
                const auto parts = searchText->parentItem()->childItems();
                EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](QQuickItem* part) {
                    return part->objectName() == QLatin1String("focusRing") && part->isVisible();
                }));
            }
        }
        const auto holds = [&](QQuickItem* item) {
            return std::any_of(reached.begin(), reached.end(),
                               [&](QQuickItem* at) { return at == item || item->isAncestorOf(at); });
        };
        for (const char* control : {"searchText", "primaryButton", "copyConfiguration"}) {
            EXPECT_TRUE(holds(desktoptests::item(*pane.window, control))) << control;
        }
        // The rows are one stop, as the sidebar is; Down and Up walk them from there, each in view.
        const std::vector<const char*> assistants{"cursor", "goose", "zed", "windsurf"};
        const auto stop = std::find_if(assistants.begin(), assistants.end(),
                                       [&](const char* assistant) { return holds(pane.row(assistant)); });
        ASSERT_NE(stop, assistants.end()) << "Tab reaches the list";
        pane.row(*stop)->forceActiveFocus(Qt::TabFocusReason);
        std::vector<QQuickItem*> walked{pane.window->activeFocusItem()};
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
            for (int press = 0; press < 30; ++press) {
                QTest::keyClick(pane.window.get(), key);
                walked.push_back(pane.window->activeFocusItem());
            }
        }
        EXPECT_EQ(desktoptests::tabWalkFaults(*pane.window), std::vector<std::string>{});
        for (const char* assistant : assistants) {
            EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](QQuickItem* at) {
                return at == pane.row(assistant);
            })) << assistant;
        }
    }
}

// From the chosen row, Tab goes through its page, then to the copy footer, and Shift+Tab back the same way;
// the list never scrolls the chosen row out of sight meanwhile, in the window's size and in its smallest.
TEST(AssistantsSettingsPane, TabFromTheChosenRowGoesThroughItsPageThenTheFooterAndTheRowStaysInSight) {
    for (const QSize size : {QSize(1040, 680), QSize(940, 620)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const AssistantsPaneFixture pane;
        pane.window->resize(size);
        panetests::settle(*pane.window);
        pane.window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.window.get()));
        QQuickItem* row = pane.row("cursor");
        QQuickItem* page = desktoptests::item(*pane.window, "assistantPage");
        QQuickItem* copy = desktoptests::item(*pane.window, "copyElse");
        QQuickItem* scroll = desktoptests::item(*pane.window, "paneListScroll");
        const auto rowInSight = [&] {
            const QRectF shown = row->mapRectToItem(scroll, QRectF(0, 0, row->width(), row->height()));
            return shown.top() >= 0 && shown.bottom() <= scroll->height();
        };
        row->forceActiveFocus(Qt::TabFocusReason);
        std::vector<QQuickItem*> forth;
        for (int press = 0; press < 20 && pane.window->activeFocusItem() != copy; ++press) {
            QTest::keyClick(pane.window.get(), Qt::Key_Tab);
            panetests::settle(*pane.window);
            forth.push_back(pane.window->activeFocusItem());
            EXPECT_TRUE(rowInSight()) << "after Tab " << press + 1;
        }
        ASSERT_GE(forth.size(), 2u);
        ASSERT_EQ(forth.back(), copy) << "Tab reaches the footer";
        for (std::size_t at = 0; at + 1 < forth.size(); ++at) {
            EXPECT_TRUE(page->isAncestorOf(forth[at])) << "stop " << at + 1 << " is not the page's";
        }
        // Back: the page's stops in the other order, then the row.
        for (auto at = forth.rbegin() + 1; at != forth.rend(); ++at) {
            QTest::keyClick(pane.window.get(), Qt::Key_Backtab);
            EXPECT_EQ(pane.window->activeFocusItem(), *at);
        }
        QTest::keyClick(pane.window.get(), Qt::Key_Backtab);
        EXPECT_EQ(pane.window->activeFocusItem(), row);
        EXPECT_TRUE(rowInSight());
    }
}

// A Set up that could not be done says why on the page where it was pressed, under its button, in full and
// in the attention colour; a later one that worked replaces it.
TEST(AssistantsSettingsPane, ARefusedSetUpSaysWhyUnderTheButtonThatWasPressed) {
    AssistantsPaneFixture pane;
    QQuickItem* outcome = desktoptests::item(*pane.window, "setUpOutcome");
    const QString before = outcome->property("text").toString();
    // Over the local address in a run without one.
    pane.state->setUpWay("cursor", "local");
    pane.background.runAll();
    pane.queue.runAll();
    panetests::settle(*pane.window);
    const QString said = outcome->property("text").toString();
    EXPECT_NE(said, before);
    EXPECT_EQ(said.toStdString(), "Cursor could not be set up: this build of Quorvel has no local address.");
    EXPECT_TRUE(outcome->isVisible());
    EXPECT_EQ(outcome->property("color").value<QColor>(),
              QuorvelPalette::roles(QGuiApplication::palette()).attention);
    EXPECT_EQ(outcome->property("elide").toInt(), int(Qt::ElideNone)) << "said in full";
    QQuickItem* button = desktoptests::item(*pane.window, "primaryButton");
    EXPECT_GT(outcome->mapToScene({0, 0}).y(), button->mapToScene({0, 0}).y());
    const desktoptests::Screen screen = desktoptests::capture(*pane.window, "assistants-pane-refused-setup");
    EXPECT_TRUE(screen.texts.contains(said));

    pane.state->setUpWay("cursor", "direct");
    pane.background.runAll();
    pane.queue.runAll();
    panetests::settle(*pane.window);
    EXPECT_NE(outcome->property("text").toString(), said);
    EXPECT_NE(outcome->property("color").value<QColor>(),
              QuorvelPalette::roles(QGuiApplication::palette()).attention);
}

// The first run's search is the pane's too: the pane opens on it, with a page half that says what to do.
TEST(AssistantsSettingsPane, ASearchLeftFromTheFirstRunOpensThePaneOnWhatToDo) {
    const AssistantsPaneFixture pane("zzq");
    EXPECT_TRUE(desktoptests::item(*pane.window, "noMatches")->isVisible());
    EXPECT_TRUE(desktoptests::item(*pane.window, "noMatchPage")->isVisible());
    const desktoptests::Screen screen =
        desktoptests::capture(*pane.window, "assistants-pane-leftover-search");
    EXPECT_TRUE(screen.texts.contains(toQString(OnboardingCopy::assistantsPageNoMatches("zzq"))));
    EXPECT_TRUE(desktoptests::item(*pane.window, "clearSearch")->isVisible());
}

TEST(AssistantsSettingsPane, ASearchThatKeepsNothingShowsTheSentenceAndNoPage) {
    const AssistantsPaneFixture pane;
    pane.search("nothing like it");
    EXPECT_EQ(pane.model->query(), "nothing like it");
    EXPECT_TRUE(desktoptests::item(*pane.window, "onThisMacStrip")->isVisible());
    EXPECT_TRUE(desktoptests::item(*pane.window, "noMatches")->isVisible());
    EXPECT_FALSE(desktoptests::item(*pane.window, "missingStrip")->isVisible());
    EXPECT_THROW(pane.row("cursor"), std::runtime_error);
    const desktoptests::Screen screen = desktoptests::capture(*pane.window, "assistants-pane-no-match");
    EXPECT_TRUE(screen.texts.contains(toQString(OnboardingCopy::assistantsNoMatches("nothing like it"))));
    EXPECT_TRUE(screen.texts.contains("1 connected"));
    EXPECT_FALSE(screen.texts.contains("Full instructions")) << "no page without an assistant";
    // The page's half says so and offers to clear the search, rather than standing blank.
    EXPECT_TRUE(desktoptests::item(*pane.window, "noMatchPage")->isVisible());
    EXPECT_TRUE(screen.texts.contains(toQString(OnboardingCopy::assistantsPageNoMatches("nothing like it"))));
    EXPECT_TRUE(screen.texts.contains(toQString(OnboardingCopy::clearSearch)));
    // The footer still closes the list.
    QQuickItem* copyElse = desktoptests::item(*pane.window, "copyElse");
    EXPECT_TRUE(copyElse->isVisible());
    desktoptests::click(*pane.window, *copyElse);
    EXPECT_TRUE(pane.model->copiedGeneric());
    ASSERT_TRUE(pane.effects->clipboard().has_value());
    EXPECT_NE(pane.effects->clipboard()->find("/opt/quorvel/bin/quorvel-mcp"), std::string::npos);

    // Clear Search empties the shared search: every assistant is back, and a page with them.
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "clearSearch"));
    panetests::settle(*pane.window);
    EXPECT_EQ(pane.model->query(), "");
    EXPECT_FALSE(desktoptests::item(*pane.window, "noMatchPage")->isVisible());
    EXPECT_TRUE(pane.row("cursor")->isVisible());
    EXPECT_TRUE(desktoptests::item(*pane.window, "assistantPage")->isVisible());
}

// In the list's narrow column the confirmation goes under the button, on one line, and its room is kept while
// it is hidden: copied with the list scrolled to its end, it shows whole, in the window's usual size and in
// its smallest.
TEST(AssistantsSettingsPane, TheCopyFooterKeepsItsSentenceAndShowsCopiedWholeOnlyWhileItIsTrue) {
    for (const QSize size : {QSize(1040, 680), QSize(940, 620)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const AssistantsPaneFixture pane;
        pane.window->resize(size);
        panetests::settle(*pane.window);
        QQuickItem* body = desktoptests::item(*pane.window, "copyElseBody");
        QQuickItem* done = desktoptests::item(*pane.window, "copyElseDone");
        QQuickItem* button = desktoptests::item(*pane.window, "copyElse");
        QQuickItem* scroll = desktoptests::item(*pane.window, "paneListScroll");
        QQuickItem* footer = desktoptests::item(*pane.window, "paneListFooter");
        EXPECT_TRUE(desktoptests::item(*pane.window, "copyElseDivider")->isVisible());
        EXPECT_EQ(done->opacity(), 0);
        // Scrolled to the end of the list: the footer stays under it, whole.
        scroll->setProperty("contentY",
                            std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        panetests::settle(*pane.window);
        const QRectF list = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
        const QRectF footerBox = footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
        EXPECT_GE(footerBox.top(), list.bottom()) << "under the list, not in it";
        EXPECT_LE(footerBox.bottom(), size.height()) << "inside the window";

        pane.model->setCopiedGeneric(true);
        ASSERT_TRUE(desktoptests::processEventsUntil([&] { return done->opacity() == 1; }));
        panetests::settle(*pane.window);
        EXPECT_TRUE(body->isVisible()) << "the sentence stays";
        EXPECT_EQ(done->property("lineCount").toInt(), 1) << "not squeezed beside the button";
        const QRectF shown = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
        EXPECT_TRUE(footerBox.contains(shown)) << "whole, not cut by the footer's end";
        EXPECT_GE(shown.top(),
                  button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).bottom())
            << "under the button";
        (void)desktoptests::capture(*pane.window,
                                    QStringLiteral("assistants-pane-copied-%1").arg(size.width()));

        // The footer shown again (another screen's copy, or later) starts without the confirmation.
        QQuickItem* foot = body->parentItem();
        foot->setVisible(false);
        foot->setVisible(true);
        EXPECT_FALSE(pane.model->copiedGeneric());
        EXPECT_TRUE(desktoptests::processEventsUntil([&] { return done->opacity() == 0; }));
    }
}

TEST(AssistantsSettingsPane, ARowClickOpensItsPageAndTheSearchMovesThePageToTheFirstKept) {
    const AssistantsPaneFixture pane;
    desktoptests::click(*pane.window, *pane.row("zed"));
    EXPECT_EQ(pane.state->openedAssistant(), "zed");
    EXPECT_TRUE(pane.row("zed")->property("isSelected").toBool());
    EXPECT_FALSE(pane.row("cursor")->property("isSelected").toBool());
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Zed");

    // A search that hides Zed: the first one kept pages, and its row is the selected one.
    pane.search("cursor");
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Cursor");
    EXPECT_TRUE(pane.row("cursor")->property("isSelected").toBool());
    pane.search("");
    EXPECT_EQ(desktoptests::item(*pane.window, "assistantName")->property("text").toString(), "Zed");
}

TEST(AssistantsSettingsPane, ThePagesActionsGoToTheModel) {
    const AssistantsPaneFixture pane;
    // Cursor's setup opened its install link.
    const std::size_t openedBefore = pane.effects->openedURLs().size();
    ASSERT_FALSE(pane.effects->clipboard().has_value());
    // Windsurf's row is far down the list of those missing: the search brings it up.
    pane.search("windsurf");
    desktoptests::click(*pane.window, *pane.row("windsurf"));
    QQuickItem* primary = desktoptests::item(*pane.window, "primaryButton");
    EXPECT_EQ(primary->property("text").toString(), "Get Windsurf");
    desktoptests::click(*pane.window, *primary);
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "copyConfiguration"));
    pane.search("");
    desktoptests::click(*pane.window, *pane.row("zed"));
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "primaryButton"));
    EXPECT_FALSE(desktoptests::item(*pane.window, "copied")->isVisible()) << "another page starts afresh";
    desktoptests::click(*pane.window, *pane.row("cursor"));
    desktoptests::click(*pane.window, *desktoptests::item(*pane.window, "primaryButton"));
    EXPECT_TRUE(pane.model->isBusy(Assistant::zed)) << "Zed's setup started";
    const std::vector<std::string>& opened = pane.effects->openedURLs();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + std::ptrdiff_t(openedBefore), opened.end()),
              (std::vector<std::string>{std::string(Assistant(Assistant::windsurf).downloadURL()),
                                        std::string(Assistant(Assistant::cursor).downloadURL())}))
        << "Windsurf's download page, then Cursor, which opens no application here, by its own";
    ASSERT_TRUE(pane.effects->clipboard().has_value()) << "Windsurf's configuration copied";
    EXPECT_NE(pane.effects->clipboard()->find("/opt/quorvel/bin/quorvel-mcp"), std::string::npos);
}

/// The text of the file at `path`; empty when there is none.
std::string assistantsPaneFileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// Cline's page in token mode with the local address on, Cline's connection and its token recorded; `setUp`:
/// Cline is recorded as set up already.
struct ClineLocalPage {
    explicit ClineLocalPage(bool setUp) {
        keys.record(ConnectionName::assistant(Assistant::cline), CredentialKind::endpointToken, token);
        rig.defaults->setString("connections.auth", "token");
        rig.defaults->setBool("connections.localAddress", true);
        if (setUp) {
            rig.defaults->setString(DefaultsAssistantRecord::key(Assistant::cline), "set-up");
        }
        rig.effects->commands.insert("cline");
        rig.model = std::make_unique<AssistantsStepModel>(AssistantsStepModel::Parts{
            rig.launcher, rig.defaults, rig.queue, rig.background, [token = token] { return token; }});
        rig.model->track(keys);
        rig.queue.runAll();
        window = panetests::fixtureWindow(assistantsPaneFixture, 1040, 680,
                                          {{"assistantsModel", QVariant::fromValue(rig.model.get())}});
        state = desktoptests::item(*window, "assistantsPane")
                    ->property("assistants")
                    .value<AssistantsPaneState*>();
        state->setOpenedAssistant("cline");
        panetests::settle(*window);
    }

    desktoptests::AssistantsModelRig rig;
    testing::LogCapture log;
    testing::TemporaryFolder endpointFolder;
    AccessKeyRegistry keys{std::make_shared<HTTPConnectionStore>(endpointFolder.file("q.sock")), log.logger(),
                           rig.queue};
    const AccessKey token = AccessKey::mint();
    std::unique_ptr<QQuickWindow> window;
    AssistantsPaneState* state = nullptr;
};

// Cline set up over the local address (token mode, the address on): its page opens on that way, Set up
// writes the address again and keeps its one connection; the other way, chosen, is the one Set up writes.
TEST(AssistantsSettingsPane, ThePageOpensOnTheWayTheAssistantHasAndSetUpWritesTheWayShown) {
    ClineLocalPage page(true);
    auto& rig = page.rig;
    const std::unique_ptr<QQuickWindow>& window = page.window;
    const std::string file = rig.home.path() + "/.cline/data/settings/cline_mcp_settings.json";
    const auto setUpFromThePage = [&] {
        desktoptests::click(*window, *desktoptests::item(*window, "primaryButton"));
        rig.background.runAll();
        rig.queue.runAll();
        panetests::settle(*window);
    };

    EXPECT_TRUE(desktoptests::item(*window, "way_local")->property("checked").toBool());
    EXPECT_FALSE(desktoptests::item(*window, "way_direct")->property("checked").toBool());
    setUpFromThePage();
    EXPECT_NE(assistantsPaneFileText(file).find("http://127.0.0.1:13579/mcp"), std::string::npos)
        << assistantsPaneFileText(file);
    EXPECT_EQ(assistantsPaneFileText(file).find("quorvel-mcp"), std::string::npos);
    EXPECT_EQ(page.keys.connections().size(), 1u) << "set up again, it keeps its one connection";
    EXPECT_TRUE(desktoptests::item(*window, "way_local")->property("checked").toBool());

    desktoptests::click(*window, *desktoptests::item(*window, "way_direct"));
    setUpFromThePage();
    EXPECT_NE(assistantsPaneFileText(file).find("/opt/quorvel/bin/quorvel-mcp"), std::string::npos)
        << assistantsPaneFileText(file);
    EXPECT_EQ(assistantsPaneFileText(file).find("127.0.0.1:13579"), std::string::npos);
}

// A configuration of the local address carries the token: the page shows it masked, as the Connections pane
// does, until Reveal, and masks it again on Hide, on another assistant's page, on a refresh and once its
// window closes. The copy is the configuration with the token either way; the direct way holds no secret.
TEST(AssistantsSettingsPane, TheTokenInALocalConfigurationShowsMaskedUntilRevealed) {
    ClineLocalPage page(false);
    auto& rig = page.rig;
    const std::unique_ptr<QQuickWindow>& window = page.window;
    AssistantsPaneState* const state = page.state;
    const AccessKey& token = page.token;
    const QString secret = QString::fromStdString(token.presented);
    // Every text of the window, shown or not, and what it offers a screen reader.
    const auto anyTextHoldsTheToken = [&] { return panetests::anyTextHolds(*window, secret); };
    QQuickItem* reveal = desktoptests::item(*window, "revealToken");
    QQuickItem* configuration = desktoptests::item(*window, "configuration");
    const auto press = [&](QQuickItem* button) {
        desktoptests::click(*window, *button);
        panetests::settle(*window);
    };

    ASSERT_TRUE(desktoptests::item(*window, "way_local")->property("checked").toBool());
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_FALSE(anyTextHoldsTheToken());
    EXPECT_TRUE(configuration->property("fullText").toString().contains(toQString(EndpointToken::masked())));
    EXPECT_EQ(reveal->property("text").toString(), toQString(ConnectionsPane::revealTitle));
    (void)desktoptests::capture(*window, "assistants-pane-token-masked");
    // The copy is the configuration itself, token and all.
    press(desktoptests::item(*window, "copyConfiguration"));
    ASSERT_TRUE(rig.effects->clipboard().has_value());
    EXPECT_NE(rig.effects->clipboard()->find(token.presented), std::string::npos);

    const qreal width = reveal->width();
    press(reveal);
    EXPECT_TRUE(state->isTokenRevealed());
    EXPECT_TRUE(configuration->property("fullText").toString().contains(secret));
    EXPECT_EQ(reveal->property("text").toString(), toQString(ConnectionsPane::hideTitle));
    EXPECT_EQ(reveal->width(), width) << "revealing moves nothing";
    (void)desktoptests::capture(*window, "assistants-pane-token-revealed");
    press(reveal);
    EXPECT_FALSE(anyTextHoldsTheToken()) << "hidden again";

    struct Case {
        const char* name;
        std::function<void()> masks;
    };
    const std::vector<Case> masking{
        {"another page",
         [&] {
             state->setOpenedAssistant("cursor");
             panetests::settle(*window);
             EXPECT_FALSE(anyTextHoldsTheToken());
             state->setOpenedAssistant("cline");
         }},
        {"a refresh", [&] { state->refresh(); }},
        {"the window closed",
         [&] {
             window->close();
             QCoreApplication::processEvents();
             window->show();
         }},
    };
    for (const Case& c : masking) {
        SCOPED_TRACE(c.name);
        press(reveal);
        ASSERT_TRUE(anyTextHoldsTheToken());
        c.masks();
        rig.background.runAll();
        rig.queue.runAll();
        panetests::settle(*window);
        EXPECT_FALSE(state->isTokenRevealed());
        EXPECT_FALSE(anyTextHoldsTheToken());
    }

    // The direct way holds no secret, and has nothing to reveal.
    press(desktoptests::item(*window, "way_direct"));
    EXPECT_FALSE(reveal->isVisible());
}

} // namespace
} // namespace quorvel
