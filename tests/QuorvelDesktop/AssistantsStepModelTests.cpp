/*
 * Drives the assistants step model through hand-run queues and checks what it shows for each
 * assistant. A setup passes through two of them: setUp leaves a job on the background queue, and
 * running that job writes the configuration and leaves an answer on the main queue, so a result
 * can be read only after both have run, in that order. Marks persist as short texts in user
 * defaults under "assistant.setUp." keys, and configurations are files in a temporary home. The
 * tests change either one behind the model's back and then call refresh. Sessions and
 * local-address rows reach the model through registries passed to track, whose news also needs the
 * main queue to run.
 */
#include "AssistantsModelRig.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "Support/FileContents.h"
#include "Support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quorvel {
namespace {

using AssistantState = AssistantDetail::State;

/// The model over a launcher whose home is a temporary folder; setups wait for the test to run them.
class AssistantsStepModelTest : public ::testing::Test, protected desktoptests::AssistantsModelRig {
protected:
    AssistantsStepModelTest() {
        // The rig is a base class and told has a default initializer, so both the model and the
        // counter are ready before this callback is registered. A model built later in a test does
        // not carry this subscription.
        model->subscribe([this] { ++told; });
    }

    /// Runs the setups started, then their answers on the main queue.
    void settle() {
        // The order matters: a setup puts its answer on the main queue only when its background
        // job runs, so running the main queue first would leave that answer waiting.
        background.runAll();
        queue.runAll();
    }

    // Opens a session and gives it the client name by which the model matches it to an assistant.
    // The session stays open, and the model learns of it only once the caller has flushed the
    // registry and run the queue, unless it starts tracking afterwards.
    void connect(SessionRegistry& registry, std::string_view client) {
        const std::int64_t id = registry.opened(utcInstant(2026, 3, 11, 9, 30), Session::Via::socket());
        registry.initialized(id, ClientIdentity{std::string(client), "1.0"});
    }

    // Counts the model's change notices. Compare it with an earlier reading rather than a fixed
    // number, since several steps of one test may each notify.
    int told = 0;
    // Registries are locals of the test bodies and take their logger from here, so this member
    // outlives them.
    testing::LogCapture log;
};

// One row of the state table. The three flags are independent inputs: connected opens a session,
// marked stores only the "set-up" text without writing any configuration, and installed makes the
// assistant's commands findable.
struct DetailStateCase {
    const char* name;
    Assistant assistant;
    bool connected;
    bool marked;
    bool installed;
    AssistantState expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DetailStateCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DetailStateCase& c, std::ostream* out) {
    *out << c.name;
}

class AssistantsStepModelDetailState : public AssistantsStepModelTest,
                                       public ::testing::WithParamInterface<DetailStateCase> {};

/// Connected beats a mark, a mark beats being installed, and a marked assistant no longer installed still
/// shows as set up; only assistants with an application can be opened.
TEST_P(AssistantsStepModelDetailState, FollowsTheFirstRuleThatApplies) {
    const DetailStateCase& row = GetParam();
    if (row.installed) {
        // The commands and the stored mark are both put in place before refresh, which is the call
        // that makes the model take them in.
        for (const std::string_view command : row.assistant.detection().commandNames) {
            effects->commands.insert(std::string(command));
        }
    }
    if (row.marked) {
        defaults->setString(DefaultsAssistantRecord::key(row.assistant), "set-up");
    }
    model->refresh();
    // Tracking starts on an empty registry, so a connected row reaches the model as news rather
    // than as part of its first reading.
    SessionRegistry registry(log.logger(), queue);
    model->track(registry);
    if (row.connected) {
        connect(registry, row.assistant.clientNames().front());
    }
    // Flush first, so that the registry's news is on the main queue before the queue is run. Rows
    // without a session take the same path and must come out unconnected.
    registry.flush();
    queue.runAll();

    EXPECT_EQ(model->detailState(row.assistant), row.expected);
}

// Each row fixes one precedence. With all three flags set, connectedMarkedInstalled still expects
// connected; with only the mark, Claude Code gives setUp(false) and Claude Desktop setUp(true),
// the argument telling whether there is an application to open. The names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, AssistantsStepModelDetailState,
                         ::testing::Values(DetailStateCase{"connectedOnly", Assistant::claudeCode, true,
                                                           false, false, AssistantState::connected()},
                                           DetailStateCase{"connectedMarkedInstalled", Assistant::claudeCode,
                                                           true, true, true, AssistantState::connected()},
                                           DetailStateCase{"markedNotInstalled", Assistant::claudeCode, false,
                                                           true, false, AssistantState::setUp(false)},
                                           DetailStateCase{"markedAppCanOpen", Assistant::claudeDesktop,
                                                           false, true, false, AssistantState::setUp(true)},
                                           DetailStateCase{"installedOnly", Assistant::claudeCode, false,
                                                           false, true, AssistantState::notSetUp()},
                                           DetailStateCase{"nothing", Assistant::claudeCode, false, false,
                                                           false, AssistantState::notInstalled()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssistantsStepModelTest, ASetupRunsOffTheCallAndItsResultArrivesLaterEndingTheBusyState) {
    model->setUp(Assistant::claudeCode);

    // Returned before the setup ran: busy, no result, no mark, nothing written.
    EXPECT_TRUE(model->isBusy(Assistant::claudeCode));
    EXPECT_EQ(model->setupSummary(Assistant::claudeCode), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home.file(".claude.json")));
    // A second press while it runs starts nothing more.
    model->setUp(Assistant::claudeCode);
    // A single job for two presses shows that the busy state set by the first call turned the
    // second one away.
    EXPECT_EQ(background.pending.size(), 1U);

    background.runAll();
    EXPECT_TRUE(std::filesystem::exists(home.file(".claude.json")));
    EXPECT_TRUE(model->isBusy(Assistant::claudeCode)) << "the result waits for the main queue";
    // Read after the background run, so that notices sent by the setUp calls are not mistaken for
    // the one that the arriving result must send.
    const int toldBefore = told;

    queue.runAll();
    EXPECT_FALSE(model->isBusy(Assistant::claudeCode));
    EXPECT_GT(told, toldBefore);
    EXPECT_EQ(model->lastResult(Assistant::claudeCode)->kind(), AssistantSetupResult::Case::wroteConfigFile);
    EXPECT_TRUE(model->setupSummary(Assistant::claudeCode).has_value());
}

TEST_F(AssistantsStepModelTest, MarksFollowTheOutcomeOfASetupButNotOfACopy) {
    // A file written: set up.
    model->setUp(Assistant::claudeCode);
    // Zed has only a text to paste: copied.
    model->setUp(Assistant::zed);
    // Switched on after both setUp calls, so it is the arrival of their results that clears it
    // again.
    model->setCopiedGeneric(true);
    settle();
    // The keys and texts are spelled out rather than taken from the record class, because they are
    // the stored format: changing them would orphan marks already saved.
    EXPECT_EQ(defaults->stringForKey("assistant.setUp.claude-code"), "set-up");
    EXPECT_EQ(defaults->stringForKey("assistant.setUp.zed"), "copied");
    EXPECT_EQ(model->mark(Assistant::claudeCode), AssistantSetupMark::setUp);
    EXPECT_EQ(model->mark(Assistant::zed), AssistantSetupMark::copied);
    EXPECT_FALSE(model->copiedGeneric());
    // The two lists split by mark: driven holds assistants marked setUp, handedOff those marked
    // copied, so neither assistant appears in both.
    EXPECT_EQ(model->driven(), std::vector<Assistant>{Assistant::claudeCode});
    EXPECT_EQ(model->handedOff(), std::vector<Assistant>{Assistant::zed});

    // Copying the configuration records a result, never a mark.
    const AssistantSetupResult copied = model->copyDirectConfiguration(Assistant::cursor);
    // Unlike setUp, this copy does its work inside the call: its result is returned and recorded
    // without either queue being run.
    EXPECT_EQ(copied.kind(), AssistantSetupResult::Case::copiedConfiguration);
    EXPECT_EQ(model->lastResult(Assistant::cursor), copied);
    // Asks for an object rather than a string, so a value of another type under this key would
    // fail the check too.
    EXPECT_EQ(defaults->objectForKey("assistant.setUp.cursor"), std::nullopt);
    EXPECT_EQ(model->mark(Assistant::cursor), std::nullopt);
    EXPECT_TRUE(effects->clipboard().has_value());

    // A later setup that reaches nothing keeps the earlier mark; the file, now a folder, cannot be read.
    effects->hasClipboard = false;
    // The file has to go first, since a directory cannot be created over it. With the clipboard
    // switched off as well, the setup can neither write the entry nor fall back on copying it.
    std::filesystem::remove(home.file(".claude.json"));
    std::filesystem::create_directory(home.file(".claude.json"));
    model->setUp(Assistant::claudeCode);
    settle();
    EXPECT_EQ(model->lastResult(Assistant::claudeCode)->kind(),
              AssistantSetupResult::Case::configurationNotCopied);
    // An unreadable configuration outranks the mark: "set-up" is still stored, yet the state is
    // not setUp(false).
    EXPECT_EQ(model->detailState(Assistant::claudeCode), AssistantState::unreadable());
    EXPECT_EQ(defaults->stringForKey("assistant.setUp.claude-code"), "set-up");
}

// Claude Code set up by Quorvel, then its entry under Quorvel's name replaced by another program's: its page
// and the count read what the file holds, before and after a restart, and Set up again puts Quorvel's entry
// back.
TEST_F(AssistantsStepModelTest, AnEntryOfSomeoneElsesUnderQuorvelsNameIsNotSetUp) {
    model->setUp(Assistant::claudeCode);
    settle();
    // Establishes that the model did count this assistant as set up, so the missing mark checked
    // below comes from the replaced entry and not from a setup that never took hold.
    ASSERT_EQ(model->detailState(Assistant::claudeCode), AssistantState::setUp(false));
    const std::string claudeFile = home.file(".claude.json");
    {
        // The inner block closes the stream, so the new text is on disk before it is read back
        // below.
        std::ofstream replaced(claudeFile, std::ios::trunc);
        replaced << R"({"mcpServers": {"quorvel": {"url": "http://127.0.0.1:9999/mcp", )"
                 << R"("headers": {"Authorization": "Bearer someone-elses"}}}})";
    }
    const std::string theirs = testing::fileContents(claudeFile);
    // The first pass uses the model that still remembers its own setup; the second uses a fresh
    // one that has only the defaults and the file to go by. Both must reach the same answer.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
        if (restarted) {
            model = std::make_unique<AssistantsStepModel>(
                AssistantsStepModel::Parts{launcher, defaults, queue, background, {}});
        }
        model->refresh();
        settle();
        EXPECT_EQ(model->detailState(Assistant::claudeCode), AssistantState::elsewhere());
        EXPECT_EQ(model->mark(Assistant::claudeCode), std::nullopt);
        EXPECT_TRUE(model->driven().empty()) << "counted set up";
        // The successful setup is still recent in the first pass, but its sentence would
        // contradict the entry now in the file, so it must not be shown.
        EXPECT_EQ(model->setupSummary(Assistant::claudeCode), std::nullopt) << "the earlier setup's sentence";
        model->setOpenedAssistant(Assistant::claudeCode);
        const std::optional<AssistantDetail> page = model->pagedAssistantDetail();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->stateTitle(), "Its entry points elsewhere");
        EXPECT_EQ(page->primaryAction(), AssistantDetail::Action::setUpAgain);
        EXPECT_EQ(page->notUpdatedLine, std::string(AssistantDetail::elsewhereLine));
        // What stands in the file, its secret masked, beside what Quorvel would write.
        ASSERT_TRUE(page->heldEntry);
        // The held entry is laid out afresh with two-space indents: the one-line input keeps its
        // url, while "Bearer someone-elses" becomes "Bearer " followed by the mask. The word
        // before the secret survives, the secret does not.
        EXPECT_EQ(*page->heldEntry,
                  "\"quorvel\": {\n  \"url\": \"http://127.0.0.1:9999/mcp\",\n  \"headers\": {\n"
                  "    \"Authorization\": \"Bearer " +
                      std::string(AssistantHolding::maskedSecret) + "\"\n  }\n}");
        EXPECT_THAT(page->configuration().value_or(""), ::testing::HasSubstr(launcher->pipePath()));
        // Refreshing and building the page must leave the other program's entry byte for byte as
        // it was; only the explicit setUp after the loop may replace it.
        EXPECT_EQ(testing::fileContents(claudeFile), theirs) << "reading wrote";
    }

    model->setUp(Assistant::claudeCode);
    settle();
    EXPECT_EQ(model->detailState(Assistant::claudeCode), AssistantState::setUp(false));
    EXPECT_THAT(testing::fileContents(claudeFile), ::testing::HasSubstr(launcher->pipePath()));
    EXPECT_EQ(model->driven(), std::vector<Assistant>{Assistant::claudeCode});
}

// "set-up" and "copied" are the texts read as marks here; "done" under Zed's key gives no mark at
// all rather than an error or a default.
TEST_F(AssistantsStepModelTest, ARefreshReloadsEveryMarkAndDropsTextsThatAreNoMark) {
    defaults->setString("assistant.setUp.cursor", "set-up");
    defaults->setString("assistant.setUp.zed", "done");
    model->refresh();
    EXPECT_EQ(model->mark(Assistant::cursor), AssistantSetupMark::setUp);
    EXPECT_EQ(model->mark(Assistant::zed), std::nullopt);

    // Written elsewhere (the command line) since: shown after the next refresh.
    defaults->setString("assistant.setUp.cursor", "copied");
    defaults->removeObjectForKey("assistant.setUp.zed");
    model->refresh();
    EXPECT_EQ(model->mark(Assistant::cursor), AssistantSetupMark::copied);
}

TEST_F(AssistantsStepModelTest, TrackingSeesSessionsOpenedBeforeAndAfterAndFollowsTheirEnd) {
    SessionRegistry registry(log.logger(), queue);
    // Opened before track, so the model has to pick this session up from its first reading of the
    // registry, while the Cursor session below opens only after that reading.
    connect(registry, "claude-code");
    model->track(registry);
    // Between the model's reading and its first news: nothing is lost.
    const std::int64_t cursor = registry.opened(utcInstant(2026, 3, 11, 9, 31), Session::Via::socket());
    registry.initialized(
        cursor, ClientIdentity{std::string(Assistant(Assistant::cursor).clientNames().front()), "1"});
    registry.flush();
    queue.runAll();
    EXPECT_TRUE(model->isConnected(Assistant::claudeCode));
    EXPECT_TRUE(model->isConnected(Assistant::cursor));

    // Ends the session by its id, so only Cursor loses its connection and the Claude Code session
    // opened earlier must stay counted.
    registry.closed(cursor);
    registry.flush();
    queue.runAll();
    EXPECT_FALSE(model->isConnected(Assistant::cursor));
    EXPECT_TRUE(model->isConnected(Assistant::claudeCode));
}

TEST_F(AssistantsStepModelTest, OnlyRowsNamedForAnAssistantCountAsConnectedOverTheLocalAddress) {
    // Before the connection registry is tracked there is no address and no local offer.
    defaults->setBool("connections.localAddress", true);
    // The switch alone is not enough: it is on here, yet the offer stays unavailable until an
    // access key registry is tracked.
    EXPECT_EQ(model->httpOffer(Assistant::cursor).kind(), AssistantHTTPOffer::Case::unavailable);
    model->setOpenedAssistant(Assistant::cursor);
    const std::optional<AssistantDetail> before = model->pagedAssistantDetail();
    ASSERT_TRUE(before.has_value());
    for (const AssistantDetail::Way& way : before->ways) {
        EXPECT_NE(way.kind, ConnectionsPane::Way::local);
    }
    // Takes the switch back to unset. Left on, it would offer the local way by itself and hide
    // whether Cursor's own row is what brings it in below.
    defaults->removeObjectForKey("connections.localAddress");

    auto store = std::make_shared<HTTPConnectionStore>(home.file("mcp.sock"));
    AccessKeyRegistry registry(store, log.logger(), queue);
    // A row under a free name gives the model a door but belongs to no assistant, so it must not
    // make Cursor look connected.
    registry.record(ConnectionName::other("My script"), CredentialKind::oauthToken, AccessKey::mint());
    model->track(registry);
    queue.runAll();
    EXPECT_TRUE(model->hasDoor());
    EXPECT_FALSE(model->isOverHTTP(Assistant::cursor));
    // With no assistant's row the local address is off unless switched on.
    const std::optional<AssistantDetail> unnamed = model->pagedAssistantDetail();
    ASSERT_TRUE(unnamed.has_value());
    for (const AssistantDetail::Way& way : unnamed->ways) {
        EXPECT_NE(way.kind, ConnectionsPane::Way::local);
    }

    // Recorded after track, so this row arrives as news. Cursor's page has stayed open throughout,
    // and its local way now appears although the switch is still unset.
    registry.record(ConnectionName::assistant(Assistant::cursor), CredentialKind::oauthToken,
                    AccessKey::mint());
    queue.runAll();
    EXPECT_TRUE(model->isOverHTTP(Assistant::cursor));
    EXPECT_EQ(model->httpOffer(Assistant::cursor).kind(), AssistantHTTPOffer::Case::reaching);
    const std::optional<AssistantDetail> reached = model->pagedAssistantDetail();
    ASSERT_TRUE(reached.has_value());
    const auto& ways = reached->ways;
    EXPECT_TRUE(std::any_of(ways.begin(), ways.end(),
                            [](const auto& way) { return way.kind == ConnectionsPane::Way::local; }));
}

/// Another socket: the page shows, and every copy copies, the entry that set-up writes, its "env" included.
TEST(AssistantsStepModelEnvironment, EveryConfigurationShownOrCopiedCarriesTheEntrysEnvironment) {
    testing::TemporaryFolder home;
    auto effects = std::make_shared<desktoptests::FoundCommandsEffects>();
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    platform::ManualMainQueue queue;
    // The defaults and both queues are declared before the model that works with them, so they are
    // destroyed after it.
    desktoptests::ManualBackgroundWork background;
    // Searched for as literal text, including the single space after the colon, so these checks
    // depend on the layout of the generated JSON as well as its content.
    const std::string env = R"("QUORVEL_SOCKET": "/srv/q.sock")";
    AssistantsStepModel model(AssistantsStepModel::Parts{
        desktoptests::launcherInHome(effects, home.path(), {{"QUORVEL_SOCKET", "/srv/q.sock"}}),
        defaults,
        queue,
        background,
        {}});

    model.setOpenedAssistant(Assistant::cursor);
    // Taken before the setup runs, so the later comparison tests the page's promise against the
    // file and not against a reading of it.
    const std::optional<std::string> shown = model.pagedAssistantDetail()->configuration();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->find(env), std::string::npos) << *shown;
    model.setUp(Assistant::cursor);
    background.runAll();
    queue.runAll();
    // Compared as parsed JSON, so differences in whitespace do not count. The whole documents can
    // be equal because the home starts empty and the file holds nothing but this entry.
    EXPECT_EQ(JSONText::parse(*shown), JSONText::parse(testing::fileContents(home.file(".cursor/mcp.json"))));

    model.setOpenedAssistant(Assistant::vsCode);
    const std::optional<std::string> vsCode = model.pagedAssistantDetail()->configuration();
    ASSERT_TRUE(vsCode.has_value()) << "its link cannot carry it: the entry to paste is shown";
    EXPECT_NE(vsCode->find(env), std::string::npos) << *vsCode;

    model.copyConfiguration(Assistant::zed, ConnectionsPane::Way::direct);
    // Checked before the next copy, which puts its own text on the same clipboard.
    EXPECT_NE(effects->clipboard()->find(env), std::string::npos) << *effects->clipboard();
    model.copyGenericConfiguration();
    EXPECT_NE(effects->clipboard()->find(env), std::string::npos) << *effects->clipboard();
}

TEST_F(AssistantsStepModelTest, TheSearchChoosesThePagedAssistantFoundOnesFirst) {
    // Makes only Codex findable; one of its command names is enough.
    effects->commands.insert(std::string(Assistant(Assistant::codex).detection().commandNames.front()));
    model->refresh();
    model->setOpenedAssistant(Assistant::zed);
    EXPECT_EQ(model->pagedAssistant(), Assistant::zed);

    // "co" hides Zed; the found Codex comes before the missing ones.
    model->setQuery("  CO ");
    // The query is matched without its surrounding spaces and regardless of case, so "  CO " finds
    // Codex. The opened assistant is paged only while it matches; otherwise the first match takes
    // its place.
    EXPECT_EQ(model->pagedAssistant(), Assistant::codex);
    EXPECT_TRUE(model->hasMatches());

    model->setQuery("no assistant is called this");
    EXPECT_FALSE(model->hasMatches());
    // With no match there is no page at all, even though Zed is still the opened assistant.
    EXPECT_EQ(model->pagedAssistant(), std::nullopt);
    EXPECT_EQ(model->pagedAssistantDetail(), std::nullopt);
}

TEST_F(AssistantsStepModelTest, ASetupFinishingAfterTheModelIsGoneDoesNothing) {
    model->setUp(Assistant::claudeCode);
    // The job runs while the model is alive, so its answer is already waiting on the main queue
    // when the model is destroyed. Running that answer must then cope with having no model to
    // report to.
    background.runAll();
    model.reset();
    EXPECT_NO_THROW(queue.runAll());
}

} // namespace
} // namespace quorvel
