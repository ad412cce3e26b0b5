// The Assistants pane's view of the assistants model, over the real model with recorded effects: the rows and
// their states, the strip's count, the paged assistant and its page, and the page's actions.

#include "AssistantsModelRig.h"
#include "DesktopTestSupport.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Settings/PaneHeading.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Platform/QtClipboard.h"
#include "QuorvelDesktop/Platform/SecretTaggingClipboard.h"
#include "QuorvelDesktop/Views/RowStates.h"
#include "Support/TemporaryFolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace quorvel {
namespace {

/// Claude Code is found on this computer (its command is on the search path); nothing else is.
class AssistantsPaneStateTest : public ::testing::Test, protected desktoptests::AssistantsModelRig {
protected:
    // The rig base is built first, so `effects` and `model` exist here. The command names go in
    // before the refresh, which is what makes the model look for assistants. The signal is
    // connected after `setModel`, so `changes` counts nothing emitted while the model is attached,
    // but may count what the refresh emits.
    AssistantsPaneStateTest() {
        for (const std::string_view command : Assistant(Assistant::claudeCode).detection().commandNames) {
            effects->commands.insert(std::string(command));
        }
        state.setModel(model.get());
        QObject::connect(&state, &AssistantsPaneState::changed, [this] { ++changes; });
        state.refresh();
    }

    // Gives the first row whose "assistant" matches, or an empty map when there is none. A wrong
    // id therefore shows up as a failed comparison on the looked-up value, not as a crash.
    QVariantMap paneRow(const QVariantList& rows, const QString& assistant) const {
        for (const QVariant& row : rows) {
            if (row.toMap()["assistant"] == assistant) {
                return row.toMap();
            }
        }
        return {};
    }

    // As a member of the derived class, the pane state is destroyed before the rig's model, to
    // which it is attached.
    AssistantsPaneState state;
    // Runs up from construction, so a test compares it with a value taken just before its own
    // step, not with zero.
    int changes = 0;
};

TEST_F(AssistantsPaneStateTest, RowsCarryTheStateAndTheLastSetupsSentenceElseTheBlurb) {
    // Asserted rather than expected, because `at(0)` below needs a row to be there.
    ASSERT_EQ(state.foundRows().size(), 1);
    const QVariantMap code = state.foundRows().at(0).toMap();
    EXPECT_EQ(code["assistant"], "claude-code");
    EXPECT_EQ(code["state"], int(RowStates::Assistant::NotSetUp));
    EXPECT_EQ(code["stateDescription"], "not set up");
    EXPECT_EQ(code["installed"], true);
    EXPECT_EQ(code["line"].toString().toStdString(), Assistant(Assistant::claudeCode).blurb());
    // With the one found row this makes 24 rows, so the number has to move when an assistant is
    // added or removed.
    EXPECT_EQ(state.missingRows().size(), 23);
    EXPECT_EQ(paneRow(state.missingRows(), "windsurf")["state"], int(RowStates::Assistant::NotInstalled));
    EXPECT_EQ(paneRow(state.missingRows(), "windsurf")["installed"], false);

    // A setup that fails (its configuration file is a folder, and there is no clipboard to fall back on): the
    // sentence replaces the blurb, and the row asks for attention, since its file cannot be read.
    std::filesystem::create_directories(home.path() + "/.claude.json");
    effects->hasClipboard = false;
    // Taken right before the setup, so that only signals from the setup onwards can satisfy the
    // check below.
    const int before = changes;
    state.setUp("claude-code");
    // The setup does its work on the background and answers on the main queue. Run the other way
    // round, the queue would be drained before the answer was posted, and the row would still
    // carry the blurb.
    background.runAll();
    queue.runAll();
    EXPECT_GT(changes, before);
    const QVariantMap failed = state.foundRows().at(0).toMap();
    // The row has to repeat the model's own sentence. If the model had none, "none" stands in, and
    // the comparison fails with a readable message.
    EXPECT_EQ(failed["line"].toString().toStdString(),
              model->setupSummary(Assistant::claudeCode).value_or("none"));
    EXPECT_NE(failed["line"], code["line"]);
    EXPECT_EQ(failed["state"], int(RowStates::Assistant::NotUpdated))
        << failed["line"].toString().toStdString();
    EXPECT_EQ(failed["stateDescription"], "its settings file cannot be read");
}

TEST_F(AssistantsPaneStateTest, AConnectedAssistantCountsInTheStripAndShowsLive) {
    testing::LogCapture log;
    SessionRegistry registry(log.logger(), queue);
    model->track(registry);
    const std::int64_t id = registry.opened(utcInstant(2026, 3, 11, 9, 30), Session::Via::socket());
    // The client's name is what ties the session to an assistant: "Windsurf" here lights the row
    // with the id "windsurf".
    registry.initialized(id, ClientIdentity{"Windsurf", "1.0"});
    registry.flush();
    queue.runAll();
    EXPECT_EQ(state.onThisMacSummary().toStdString(), PaneHeading::assistantsSummary(1));
    // Its command was not found, so the row stays among the missing ones. The live session still
    // decides its state, which is Connected and not NotInstalled.
    EXPECT_EQ(paneRow(state.missingRows(), "windsurf")["state"], int(RowStates::Assistant::Connected));
}

TEST_F(AssistantsPaneStateTest, TheSearchAndTheOpenedAssistantDecideThePage) {
    EXPECT_EQ(state.pagedAssistant(), "claude-code") << "the first found one without a choice";
    state.setOpenedAssistant("zed");
    EXPECT_EQ(state.openedAssistant(), "zed");
    EXPECT_EQ(state.pagedAssistant(), "zed");
    EXPECT_EQ(state.pagedAssistantDetail()["assistant"], "zed");
    EXPECT_EQ(state.pagedAssistantDetail()["action"], "get");
    EXPECT_EQ(state.pagedAssistantDetail()["primaryAction"], int(RowStates::AssistantAction::GetApp));

    // The search hides Zed without forgetting that it was opened: the page moves to goose, then to
    // nothing, and returns to Zed once the query is empty.
    state.setQuery("goose");
    EXPECT_EQ(state.query(), "goose");
    EXPECT_EQ(state.pagedAssistant(), "goose") << "the opened one hidden, the first one kept";
    state.setQuery("nothing like it");
    EXPECT_FALSE(state.hasMatches());
    EXPECT_EQ(state.pagedAssistant(), "");
    EXPECT_TRUE(state.pagedAssistantDetail().isEmpty());
    EXPECT_EQ(state.noMatchesLine().toStdString(), OnboardingCopy::assistantsNoMatches("nothing like it"));
    state.setQuery("");
    EXPECT_EQ(state.pagedAssistant(), "zed");

    // An unknown id does not leave the earlier choice standing: the opened assistant becomes
    // empty.
    state.setOpenedAssistant("no such assistant");
    EXPECT_EQ(state.openedAssistant(), "");
}

TEST_F(AssistantsPaneStateTest, ThePagesActionsReachTheEffects) {
    state.openDownloadPage("zed");
    state.openGuide("https://quorvel.orvantide.com/connect/zed");
    // An unknown id opens nothing, so the list below holds two addresses after three calls.
    state.openDownloadPage("no such assistant");
    EXPECT_EQ(effects->openedURLs(),
              (std::vector<std::string>{std::string(Assistant(Assistant::zed).downloadURL()),
                                        "https://quorvel.orvantide.com/connect/zed"}));

    // An unknown way copies nothing. This comes before the valid copy, since the clipboard has to
    // be still empty for the check to mean anything.
    state.copyConfiguration("goose", "sideways");
    EXPECT_EQ(effects->clipboard(), std::nullopt);
    state.copyConfiguration("goose", "direct");
    ASSERT_TRUE(effects->clipboard().has_value());
    EXPECT_NE(effects->clipboard()->find("/opt/quorvel/bin/quorvel-mcp"), std::string::npos);
}

// A plain QObject is not taken as a model, so `model()` stays null. The two calls at the end have
// no expectations: they only have to return without a model behind them.
TEST(AssistantsPaneStateWithoutModel, ShowsNothingAndDoesNothing) {
    AssistantsPaneState state;
    QObject other;
    state.setModel(&other);
    EXPECT_EQ(state.model(), nullptr);
    EXPECT_TRUE(state.foundRows().isEmpty());
    EXPECT_FALSE(state.hasMatches());
    EXPECT_EQ(state.pagedAssistant(), "");
    state.setUp("claude-code");
    state.copyConfiguration("goose", "direct");
}

// The windowed run's chain: the pane's copy, the model, a fake run's effects given the desktop's clipboard.
TEST(AssistantsPaneStateCopy, TheLocalConfigurationWithTheEndpointTokenIsASecretOnTheDesktopsClipboard) {
    // The Qt clipboard read below needs a running QGuiApplication.
    desktoptests::application();
    const testing::TemporaryFolder folder;
    testing::LogCapture log;
    platform::ManualMainQueue queue;
    desktoptests::ManualBackgroundWork background;
    const auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    defaults->setBool("connections.localAddress", true);
    const AccessKey token = AccessKey::mint();
    AssistantsStepModel model(AssistantsStepModel::Parts{
        std::make_shared<AssistantLauncher>(AppEnvironment::makeAssistantLauncher(
            {{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_ASSISTANT_HOME", folder.path()}}, {}, {},
            std::make_shared<SecretTaggingClipboard>(std::make_shared<QtClipboard>()))),
        defaults, queue, background, [token] { return std::optional<AccessKey>(token); }});
    AccessKeyRegistry registry(std::make_shared<HTTPConnectionStore>(folder.file("mcp.sock")), log.logger(),
                               queue);
    model.track(registry);
    queue.runAll();
    AssistantsPaneState state;
    state.setModel(&model);

    struct Case {
        const char* way;
        bool secret;
    };
    // The secret case runs first on the same clipboard, so the direct copy also shows that neither
    // the token nor the hint is left over from the copy before it.
    for (const Case c : {Case{"local", true}, Case{"direct", false}}) {
        SCOPED_TRACE(c.way);
        state.copyConfiguration("cursor", c.way);
        // Fetched anew in each pass, because the clipboard owns this data and a new copy replaces
        // it.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text().contains(QString::fromStdString(token.presented)), c.secret);
        // Clipboard managers such as KDE's read this format as a sign to keep the text out of
        // their history. It has to be there with the token and absent without it.
        EXPECT_EQ(copied->hasFormat("x-kde-passwordManagerHint"), c.secret);
    }
}

} // namespace
} // namespace quorvel
