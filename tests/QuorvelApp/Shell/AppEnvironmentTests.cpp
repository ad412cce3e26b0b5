/*
 * Checks how environment variables choose the parts of the app: its services, grant store, session
 * registry, assistant launcher, port and paths. Environments are passed in as plain values, so
 * most cases leave the process's own variables alone; HOME and the fixture location are still read
 * from the process. QUORVEL_ADAPTERS is the main switch: an absent value means a real run, and
 * several other variables are refused unless it is "fake". Refusals are compared by their full
 * text, because that text is what tells a user which variable to change.
 */
#include "QuorvelApp/Shell/AppEnvironment.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/SystemAssistantEffects.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Grants/FileGrantStore.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Bridge/ProgramCommandLine.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quorvel {
namespace {

using Env = AppEnvironment::Environment;

// Without QUORVEL_SOURCE_DIR the path is relative, so the tests that read fixtures then depend on
// being started from the source folder.
std::filesystem::path demoFixtures() {
    const char* source = std::getenv("QUORVEL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "fixtures" / "demo";
}

// The queue and the defaults come before the host because its initializer uses them. Every test
// builds its own harness, so no defaults carry over from one test to another.
struct Harness {
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    AppEnvironment::Host host{queue, defaults};
};

// Returns the message instead of checking a type, so one comparison covers both that something was
// thrown and what it says. When nothing is thrown, the placeholder text makes the comparison fail
// readably.
std::string thrownText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// The value is neither trimmed nor case-folded, so " fake" and "FAKE" are both refused. An empty
// value is refused too, which makes it different from an absent variable.
TEST(AppEnvironment, AdaptersValueMustBeExactlyRealOrFake) {
    Harness h;
    for (const char* value : {"FAKE", "Fake", " fake", "fake ", ""}) {
        EXPECT_EQ(thrownText([&] {
                      AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", value}}, h.host);
                  }),
                  std::string("unknown QUORVEL_ADAPTERS value: ") + value +
                      " (expected \"real\" or \"fake\")");
        // Every other operation takes such a process for a real run.
        EXPECT_FALSE(AppEnvironment::isFakeRun(Env{{"QUORVEL_ADAPTERS", value}}));
    }
    // Spelled out as a literal to pin the two spaces left where the empty value is inserted.
    EXPECT_EQ(thrownText([&] {
                  AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", ""}}, h.host);
              }),
              "unknown QUORVEL_ADAPTERS value:  (expected \"real\" or \"fake\")");
}

// Neither the folder nor the clock value here would be usable in a fake run. That no error comes
// out shows a real run does not look at them.
TEST(AppEnvironment, RealRunIgnoresTheFixtureVariables) {
    Harness h;
    auto services = AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", "real"},
                                                     {"QUORVEL_FIXTURES", "/nowhere"},
                                                     {"QUORVEL_FAKE_NOW", "yesterday"}},
                                                 h.host);
    EXPECT_TRUE(services.calendar && services.mail && services.shortcuts);
}

TEST(AppEnvironment, WhatTheRealAdaptersCannotReachOnThisSystem) {
    Harness h;
    const AppEnvironment::Services real = AppEnvironment::makeServices(Env{}, h.host);
    // The only row that depends on the machine, so its expectation is worked out when the test
    // runs.
    const bool shortcutsTool = ::access("/usr/bin/shortcuts", X_OK) == 0;
    struct Row {
        ManagedApp app;
        // No value means that the app can be reached.
        std::optional<std::string> why;
    };
    const Row rows[] = {
        {ManagedApp::calendar, "Quorvel cannot reach Calendar on this system."},
        {ManagedApp::reminders, "Quorvel cannot reach Reminders on this system."},
        {ManagedApp::contacts, "Quorvel cannot reach Contacts on this system."},
        {ManagedApp::mail, "Quorvel cannot reach Mail on this system."},
        {ManagedApp::notes, "Quorvel cannot reach Notes on this system."},
        // A chat.db file is read wherever it comes from.
        {ManagedApp::messages, std::nullopt},
        {ManagedApp::maps, "Quorvel cannot reach Maps on this system."},
        {ManagedApp::weather, "Quorvel cannot reach Weather on this system."},
        {ManagedApp::location, "Quorvel cannot reach Location on this system."},
        {ManagedApp::shortcuts,
         shortcutsTool
             ? std::nullopt
             : std::optional<std::string>(ShortcutsAccessError::toolMissing("/usr/bin/shortcuts").what())},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AppEnvironment::unreachable(real, row.app), row.why) << row.app.rawValue();
    }

    // The fake adapters reach every app, including those the table above gives a reason for.
    const AppEnvironment::Services fake = AppEnvironment::makeServices(
        Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_FIXTURES", demoFixtures().string()}}, h.host);
    for (ManagedApp app : ManagedApp::allCases()) {
        EXPECT_EQ(AppEnvironment::unreachable(fake, app), std::nullopt) << app.rawValue();
    }
}

// Reads the JSON array out of the help text itself, so an edit to the help that names an
// unreachable app fails here.
TEST(AppEnvironment, TheHelpsGrantsExampleNamesAppsARealRunCanReach) {
    Harness h;
    const AppEnvironment::Services real = AppEnvironment::makeServices(Env{}, h.host);
    const std::string help = ProgramCommandLine::appHelp();
    // If the variable's name is absent, the inner search returns npos and the outer one then finds
    // nothing either, so the single assertion below covers both cases.
    const std::size_t open = help.find('[', help.find("QUORVEL_GRANTS_FILE"));
    ASSERT_NE(open, std::string::npos) << help;
    // Cuts from the opening bracket through the closing one. If there is no closing bracket, npos
    // + 1 wraps to 0 and the length becomes huge, so the cut runs to the end of the text. Parsing
    // is told not to throw; a failure gives a discarded value, which is not an array and fails the
    // next assertion with the help text shown.
    const nlohmann::json example =
        nlohmann::json::parse(help.substr(open, help.find(']', open) + 1 - open), nullptr, false);
    ASSERT_TRUE(example.is_array() && !example.empty()) << help;
    for (const nlohmann::json& name : example) {
        const std::optional<ManagedApp> app = ManagedApp::fromRawValue(name.get<std::string>());
        ASSERT_TRUE(app) << name;
        // Shortcuts is reached once its program is installed.
        const std::optional<std::string> why = AppEnvironment::unreachable(real, *app);
        // A missing shortcuts program is the one accepted reason, since installing it makes the
        // app reachable.
        EXPECT_TRUE(!why || why == ShortcutsAccessError::toolMissing("/usr/bin/shortcuts").what())
            << why.value_or("");
    }
}

TEST(AppEnvironment, AnAppThisSystemCannotReachIsNeverAdvisedToBeSwitchedOn) {
    // Enables only maps, which a real run cannot reach here, so the test can tell a switch that is
    // passed through from one overridden by reach.
    struct SwitchedOff final : GrantStore {
        bool isEnabled(ManagedApp app) const override { return app == ManagedApp::maps; }
        std::string switchedOffAnswer(ManagedApp app) const override {
            return "switch " + std::string(app.rawValue()) + " on";
        }
    };
    Harness h;
    const auto grants = AppEnvironment::withReach(std::make_shared<SwitchedOff>(),
                                                  AppEnvironment::makeServices(Env{}, h.host));
    // Contacts is switched off and unreachable, so the wrapped store's advice is replaced.
    // Messages can be reached, so its advice comes through word for word.
    EXPECT_EQ(grants->switchedOffAnswer(ManagedApp::contacts),
              "Contacts is switched off in Quorvel, and switching it on would not help: Quorvel cannot reach "
              "Contacts on this system.");
    EXPECT_EQ(grants->switchedOffAnswer(ManagedApp::messages), "switch messages on");
    // Reach changes the advice and not the switch: maps stays enabled although it is unreachable.
    EXPECT_TRUE(grants->isEnabled(ManagedApp::maps));
    EXPECT_FALSE(grants->isEnabled(ManagedApp::contacts));
}

// The missing folder gets a message of its own, in place of a file error from some default
// location.
TEST(AppEnvironment, FakeRunNeedsItsFixturesBeforeAnyFileIsRead) {
    Harness h;
    EXPECT_EQ(thrownText([&] {
                  AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", "fake"}}, h.host);
              }),
              "QUORVEL_ADAPTERS=fake requires QUORVEL_FIXTURES to point at the fixtures directory");
}

// A time zone is required, either Z or a numeric offset. The refused values lack the time, lack
// the zone, or carry fractional seconds.
TEST(AppEnvironment, FakeNowAcceptsInternetDateTimesOnly) {
    Harness h;
    const std::string fixtures = demoFixtures().string();
    for (const char* good : {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00+01:00"}) {
        EXPECT_NO_THROW(AppEnvironment::makeServices(
            Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_FIXTURES", fixtures}, {"QUORVEL_FAKE_NOW", good}},
            h.host))
            << good;
    }
    for (const char* bad : {"2025-03-01", "2025-03-01T09:30:00", "2025-03-01T09:30:00.5Z"}) {
        EXPECT_EQ(thrownText([&] {
                      AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", "fake"},
                                                       {"QUORVEL_FIXTURES", fixtures},
                                                       {"QUORVEL_FAKE_NOW", bad}},
                                                   h.host);
                  }),
                  std::string("QUORVEL_FAKE_NOW is not an ISO 8601 instant: ") + bad);
    }
}

// Two faults are set up at once, and only the first to be met may be reported. The calendar
// fixture is therefore read before the clock value is parsed.
TEST(AppEnvironment, ABrokenCalendarFileIsReportedBeforeABadClock) {
    Harness h;
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folderTemplate[] = "/tmp/quorvel-env-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    std::filesystem::path folder(folderTemplate);
    std::filesystem::copy(demoFixtures(), folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // Break the calendar's file, whatever it is called.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "calendar")) {
        // Opening truncates the file, and the temporary stream closes at the end of the statement,
        // so the broken content is on disk before the services are made.
        std::ofstream(entry.path()) << "{ not json";
    }
    const std::string text = thrownText([&] {
        AppEnvironment::makeServices(Env{{"QUORVEL_ADAPTERS", "fake"},
                                         {"QUORVEL_FIXTURES", folder.string()},
                                         {"QUORVEL_FAKE_NOW", "bad"}},
                                     h.host);
    });
    // The error has to name the broken file's location, and the next check makes sure that the bad
    // clock is not mentioned.
    EXPECT_NE(text.find((folder / "calendar").string()), std::string::npos) << text;
    EXPECT_EQ(text.find("QUORVEL_FAKE_NOW"), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}

TEST(AppEnvironment, HttpPort) {
    struct Case {
        const char* value;
        // Zero can serve as the mark for refusal because port 0 is itself refused.
        std::int64_t port; // 0: refused
    };
    // Accepted values run from 1 to 65535, with an optional plus sign. Leading spaces, trailing
    // letters, a lone sign and an empty value are refused. The 20-digit number is too large even
    // for a 64-bit integer, so it checks that overflow is refused and not wrapped into range.
    const Case cases[] = {{"8080", 8080}, {"+8080", 8080}, {"1", 1},  {"65535", 65535},
                          {"0", 0},       {"65536", 0},    {"-1", 0}, {"80a", 0},
                          {" 8080", 0},   {"", 0},         {"+", 0},  {"99999999999999999999", 0}};
    for (const auto& c : cases) {
        Env env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_HTTP_PORT", c.value}};
        if (c.port != 0) {
            EXPECT_EQ(AppEnvironment::httpDoorPort(env), c.port) << c.value;
        } else {
            EXPECT_EQ(thrownText([&] { AppEnvironment::httpDoorPort(env); }),
                      std::string("QUORVEL_HTTP_PORT is not a port number: ") + c.value);
        }
        // Checked for every row, good and bad: outside a fake run the variable's presence is the
        // error, whatever its value. "80a" therefore gets this message and not the one about port
        // numbers.
        EXPECT_EQ(thrownText([&] {
                      AppEnvironment::httpDoorPort(Env{{"QUORVEL_HTTP_PORT", c.value}});
                  }),
                  "QUORVEL_HTTP_PORT only applies to QUORVEL_ADAPTERS=fake runs; a real run serves its local "
                  "address on port 13579, which is the port assistants' configurations name. Unset "
                  "QUORVEL_HTTP_PORT; when another program holds 13579, quit it or switch the local address "
                  "off");
    }
    EXPECT_EQ(AppEnvironment::httpDoorPort(Env{}), 13579);
}

// An empty home is handed back as it is in a fake run. In a real run the variable is refused, so a
// redirected home cannot be mistaken for the user's own.
TEST(AppEnvironment, AssistantHome) {
    EXPECT_EQ(
        AppEnvironment::assistantHome(Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_ASSISTANT_HOME", ""}}), "");
    EXPECT_EQ(
        AppEnvironment::assistantHome(Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_ASSISTANT_HOME", "/h"}}),
        "/h");
    EXPECT_EQ(
        thrownText([] {
            AppEnvironment::assistantHome(Env{{"QUORVEL_ASSISTANT_HOME", "/h"}});
        }),
        "QUORVEL_ASSISTANT_HOME only applies to QUORVEL_ADAPTERS=fake runs; a real-adapter process writes an "
        "assistant's configuration under your own home");
}

TEST(AppEnvironment, BridgeEnvironmentCarriesWhatDiffersFromTheDefault) {
    // The row environments leave HOME out, yet the default paths lie under it, so the expected
    // values are built from the process's own HOME.
    const char* homeVariable = std::getenv("HOME");
    ASSERT_NE(homeVariable, nullptr);
    const std::string home = homeVariable;
    using Carried = AssistantSetup::BridgeEnvironment;
    struct Row {
        Env environment;
        Carried carried;
    };
    // A setting is carried only when it changes something. The default socket path yields nothing,
    // while XDG_DATA_HOME=/srv/data yields itself and the socket path derived from it,
    // /srv/data/Quorvel/mcp.sock. An explicit QUORVEL_SOCKET wins over the derived one. Relative
    // or empty XDG folders are ignored as if unset, but a relative grants file is made absolute
    // against the current folder.
    const Row rows[] = {
        {{}, {}},
        {{{"QUORVEL_SOCKET", home + "/.local/share/Quorvel/mcp.sock"}}, {}},
        {{{"QUORVEL_SOCKET", "/srv/q.sock"}}, {{"QUORVEL_SOCKET", "/srv/q.sock"}}},
        {{{"XDG_DATA_HOME", "/srv/data"}},
         {{"QUORVEL_SOCKET", "/srv/data/Quorvel/mcp.sock"}, {"XDG_DATA_HOME", "/srv/data"}}},
        {{{"XDG_DATA_HOME", "/srv/data"}, {"QUORVEL_SOCKET", "/srv/q.sock"}},
         {{"QUORVEL_SOCKET", "/srv/q.sock"}, {"XDG_DATA_HOME", "/srv/data"}}},
        {{{"XDG_DATA_HOME", home + "/.local/share"}}, {}},
        {{{"XDG_DATA_HOME", "relative/data"}}, {}},
        // The Quorvel a bridge starts reads the same grants, from wherever the assistant runs it.
        {{{"QUORVEL_GRANTS_FILE", "/srv/grants.json"}}, {{"QUORVEL_GRANTS_FILE", "/srv/grants.json"}}},
        {{{"QUORVEL_GRANTS_FILE", "grants.json"}},
         {{"QUORVEL_GRANTS_FILE", (std::filesystem::current_path() / "grants.json").string()}}},
        {{{"QUORVEL_SOCKET", "/srv/q.sock"}, {"QUORVEL_GRANTS_FILE", "/g.json"}},
         {{"QUORVEL_SOCKET", "/srv/q.sock"}, {"QUORVEL_GRANTS_FILE", "/g.json"}}},
        // The settings folder holds the defaults file: the Messages database, the local address.
        {{{"XDG_CONFIG_HOME", "/srv/config"}}, {{"XDG_CONFIG_HOME", "/srv/config"}}},
        {{{"XDG_CONFIG_HOME", home + "/.config"}}, {}},
        {{{"XDG_CONFIG_HOME", "relative/config"}}, {}},
        {{{"XDG_CONFIG_HOME", ""}}, {}},
        {{{"QUORVEL_GRANTS_FILE", "/g.json"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
         {{"QUORVEL_SOCKET", "/d/Quorvel/mcp.sock"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CONFIG_HOME", "/c"},
          {"QUORVEL_GRANTS_FILE", "/g.json"}}},
        // A Quorvel started without a window reads the grants file; one with a window would not.
        {{{"QUORVEL_HEADLESS", "1"}}, {{"QUORVEL_HEADLESS", "1"}}},
        {{{"QUORVEL_HEADLESS", "0"}}, {}},
        // A fake run's setup rehearses the real one: its entry is the real entry.
        {{{"QUORVEL_ADAPTERS", "fake"},
          {"QUORVEL_FIXTURES", "/f"},
          {"QUORVEL_FAKE_NOW", "2026-03-11T09:30:00Z"},
          {"QUORVEL_HTTP_PORT", "8080"},
          {"QUORVEL_ASSISTANT_HOME", "/tmp/assistant"}},
         {}},
    };
    for (const Row& row : rows) {
        // The rows have no names, so the variables are joined into a label that tells which one
        // failed.
        std::string named;
        for (const auto& [name, value] : row.environment) {
            named += name + "=" + value + " ";
        }
        EXPECT_EQ(AppEnvironment::bridgeEnvironment(row.environment), row.carried) << named;
    }
}

// The order of choice is the grants file first, then a fake run, then the stored defaults. Each
// case casts to the concrete store, and a null result means that another kind was chosen.
TEST(AppEnvironment, GrantStoreChoice) {
    auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    EXPECT_NE(dynamic_cast<const FileGrantStore*>(
                  AppEnvironment::makeGrantStore(Env{{"QUORVEL_GRANTS_FILE", "/g.json"}}, defaults).get()),
              nullptr);
    // The grants file wins over the fake run, and being set is enough: an empty path still selects
    // the file store.
    EXPECT_NE(dynamic_cast<const FileGrantStore*>(
                  AppEnvironment::makeGrantStore(
                      Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_GRANTS_FILE", ""}}, defaults)
                      .get()),
              nullptr);
    EXPECT_NE(dynamic_cast<const AllGrantedStore*>(
                  AppEnvironment::makeGrantStore(Env{{"QUORVEL_ADAPTERS", "fake"}}, defaults).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<const DefaultsGrantStore*>(AppEnvironment::makeGrantStore(Env{}, defaults).get()),
              nullptr);
}

TEST(AppEnvironment, SessionsFileOnlyInFakeRunsAndWrittenAtOnce) {
    platform::ManualMainQueue queue;
    Logger logger("test");
    // Refused before any file is written, so a real run leaves no record of its sessions on disk.
    EXPECT_EQ(
        thrownText([&] {
            AppEnvironment::makeSessionRegistry(Env{{"QUORVEL_SESSIONS_FILE", "/tmp/x.json"}}, logger, queue);
        }),
        "QUORVEL_SESSIONS_FILE only applies to QUORVEL_ADAPTERS=fake runs; a real-adapter process keeps its "
        "sessions in memory and writes them nowhere");
    char folderTemplate[] = "/tmp/quorvel-env-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string file = std::string(folderTemplate) + "/sessions.json";
    auto registry = AppEnvironment::makeSessionRegistry(
        Env{{"QUORVEL_ADAPTERS", "fake"}, {"QUORVEL_SESSIONS_FILE", file}}, logger, queue);
    // Read without running the queue or flushing, which shows that the empty list is written while
    // the registry is being made.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "[]");
    std::filesystem::remove_all(folderTemplate);
}

// Four settings meet here. The redirected home replaces "~", and it also overrides
// XDG_CONFIG_HOME, so "~/.config/zed" stays under /fixture-home and a rehearsal does not reach the
// real configuration folder.
TEST(AppEnvironment, AssistantLauncherOfAFakeRunRecordsAndUsesTheAssistantHome) {
    const AssistantLauncher launcher =
        AppEnvironment::makeAssistantLauncher(Env{{"QUORVEL_ADAPTERS", "fake"},
                                                  {"QUORVEL_ASSISTANT_HOME", "/fixture-home"},
                                                  {"QUORVEL_HTTP_PORT", "8080"},
                                                  {"XDG_CONFIG_HOME", "/real-config"}});
    EXPECT_NE(dynamic_cast<const RecordedAssistantEffects*>(&launcher.effects()), nullptr);
    EXPECT_EQ(launcher.expandedPath("~/.cursor/mcp.json"), "/fixture-home/.cursor/mcp.json");
    EXPECT_EQ(launcher.expandedPath("~/.config/zed/settings.json"), "/fixture-home/.config/zed/settings.json")
        << "a redirected home keeps its configuration folder too";
    EXPECT_EQ(launcher.httpURL(), "http://127.0.0.1:8080/mcp");
    // The folder is not fixed by the test, so only the program name and the path being absolute
    // are pinned. An assistant may start the program from any folder.
    EXPECT_TRUE(launcher.pipePath().ends_with("/quorvel-mcp")) << launcher.pipePath();
    EXPECT_TRUE(launcher.pipePath().starts_with("/")) << launcher.pipePath();
}

TEST(AppEnvironment, AFakeRunGivenAClipboardRecordsACopyAndPutsItOnTheClipboard) {
    // Stands in for the system clipboard and reports success, keeping each copy in order so that a
    // second, unwanted copy would show.
    struct CopiesKept final : platform::TextClipboard {
        std::vector<std::string> copies;
        bool copy(std::string_view text) override {
            copies.emplace_back(text);
            return true;
        }
    };
    const auto clipboard = std::make_shared<CopiesKept>();
    const AssistantLauncher launcher =
        AppEnvironment::makeAssistantLauncher(Env{{"QUORVEL_ADAPTERS", "fake"}}, {}, {}, clipboard);
    // The same text must arrive in both places: once on the clipboard passed in and once in the
    // record.
    EXPECT_TRUE(launcher.effects().copyToClipboard("{\"mcpServers\": {}}"));
    EXPECT_EQ(clipboard->copies, std::vector<std::string>{"{\"mcpServers\": {}}"});
    // Passing a clipboard does not switch the launcher to the system effects; it still records.
    const auto* recorded = dynamic_cast<const RecordedAssistantEffects*>(&launcher.effects());
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->clipboard(), "{\"mcpServers\": {}}");
    EXPECT_EQ(recorded->openedURLs().size(), 0u);
}

TEST(AppEnvironment, AssistantLauncherOfARealRun) {
    const AssistantLauncher launcher = AppEnvironment::makeAssistantLauncher(
        Env{{"QUORVEL_HTTP_PORT", "8080"}, {"XDG_CONFIG_HOME", "/real-config"}, {"PATH", "/nowhere"}});
    EXPECT_NE(dynamic_cast<const SystemAssistantEffects*>(&launcher.effects()), nullptr);
    // Unlike httpDoorPort, which throws for this variable in a real run, making the launcher does
    // not fail: it falls back to 13579.
    EXPECT_EQ(launcher.httpURL(), "http://127.0.0.1:13579/mcp") << "a refused port leaves the default";
    // In a real run XDG_CONFIG_HOME takes the place of "~/.config", so only the part after that
    // folder is kept.
    EXPECT_EQ(launcher.expandedPath("~/.config/zed/settings.json"), "/real-config/zed/settings.json");
    // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to .config under the home.
    EXPECT_EQ(AppEnvironment::assistantConfigHome(Env{{"XDG_CONFIG_HOME", "relative"}}),
              AppEnvironment::assistantHome(Env{}) + "/.config");
    // A misplaced home is an error here although a misplaced port is not: ignoring it would send
    // writes to the real home.
    EXPECT_THROW(AppEnvironment::makeAssistantLauncher(Env{{"QUORVEL_ASSISTANT_HOME", "/h"}}),
                 AppEnvironmentError);
}

} // namespace
} // namespace quorvel
