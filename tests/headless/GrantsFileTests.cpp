// QUORVEL_GRANTS_FILE decides which apps a headless run serves; without it a fake run serves every app.

#include "HeadlessTest.h"
#include "LogLines.h"

#include <unistd.h>

namespace quorvel::headless {
namespace {

// Fixture that starts the application under a chosen grants file and speaks to it through a
// bridge, as an assistant would.
class GrantsFileTest : public HeadlessTest {
protected:
    // Returns the session to call tools on, or null when the application did not start, which is
    // why callers assert on the result first. The file is written before the start, so the start
    // already reads the intended list.
    std::unique_ptr<BridgeSession> serveWithGrants(const std::string& grants) {
        const std::string path = folder.write("grants.json", grants);
        Environment variables = environment();
        variables["QUORVEL_GRANTS_FILE"] = path;
        application = serve(variables);
        if (!application) {
            return nullptr;
        }
        return connect();
    }

    // Kept in the fixture so that it outlives `serveWithGrants`. A test's own bridge is a local,
    // so it is destroyed before the application it talks to.
    std::unique_ptr<ApplicationProcess> application;
};

// Covers listed apps, unlisted ones, and then a changed list within one session.
TEST_F(GrantsFileTest, OnlyTheListedAppsAnswer) {
    auto bridge = serveWithGrants(R"(["calendar", "weather"])");
    ASSERT_NE(bridge, nullptr);

    const ToolAnswer today = bridge->call("calendar_today");
    EXPECT_FALSE(today.isError) << today.text;
    EXPECT_EQ(today.value["count"], 4);
    EXPECT_FALSE(bridge->call("weather_current", {{"place", "Lisbon"}}).isError);

    // A switched-off app's answer says what to write into this run's grants file.
    const std::string grantsFile = folder.file("grants.json");
    // A tool of a switched-off app can still be called; the refusal arrives as an error answer
    // whose text tells the reader what to add and where.
    const ToolAnswer mail = bridge->call("mail_mailboxes");
    EXPECT_TRUE(mail.isError);
    EXPECT_EQ(mail.text,
              "Mail is switched off in Quorvel. This headless run reads its switches from the grants "
              "file " +
                  grantsFile +
                  " at every call: add \"mail\" to the JSON array in it (for example "
                  "[\"mail\"]) and try again.");
    // The same sentence for a tool that runs something instead of reading: only the app's title
    // and its id in the array change.
    const ToolAnswer run = bridge->call("shortcuts_run", {{"name", "Echo"}});
    EXPECT_TRUE(run.isError);
    EXPECT_EQ(run.text, "Shortcuts is switched off in Quorvel. This headless run reads its switches from the "
                        "grants file " +
                            grantsFile +
                            " at every call: add \"shortcuts\" to the JSON array in it (for example "
                            "[\"shortcuts\"]) and try again.");

    // The file is read at every call: switching mail on takes effect at once, in the same session.
    folder.write("grants.json", R"(["calendar", "mail"])");
    // The new list adds mail and drops weather, so this pair of calls shows that the change works
    // in both directions.
    EXPECT_FALSE(bridge->call("mail_mailboxes").isError);
    EXPECT_TRUE(bridge->call("weather_current", {{"place", "Lisbon"}}).isError);
}

// A real headless run without a grants file keeps its apps off: the answer says how to give it one.
TEST_F(GrantsFileTest, WithoutAGrantsFileTheAnswerSaysHowToNameOne) {
    Environment variables = environment();
    // Taking these out turns the test's fake run into a real one. That matters because a fake run
    // without a grants file has every app on, and no refusal would come.
    for (const char* fakeOnly :
         {"QUORVEL_ADAPTERS", "QUORVEL_FIXTURES", "QUORVEL_FAKE_NOW", "QUORVEL_ASSISTANT_HOME"}) {
        variables.erase(fakeOnly);
    }
    application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    // Messages can be reached on this system and notes cannot, so the two calls bring out the two
    // different answers: how to switch the app on, and that doing so would not help.
    const ToolAnswer answer = bridge->call("messages_conversations");
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text,
              "Messages is switched off in Quorvel. This headless run reads no grants file: write "
              "[\"messages\"] into a file, set QUORVEL_GRANTS_FILE to its absolute path (an "
              "assistant's entry can carry it in \"env\") and start Quorvel again.");
    // An app this system cannot reach is not worth switching on.
    const ToolAnswer notes = bridge->call("notes_list");
    EXPECT_TRUE(notes.isError);
    EXPECT_EQ(notes.text,
              "Notes is switched off in Quorvel, and switching it on would not help: Quorvel cannot "
              "reach Notes on this system.");
}

// One wrong name spoils the whole list: calendar and mail are spelled correctly and still fail,
// with the same text as location, which is not listed at all.
TEST_F(GrantsFileTest, AnUnknownAppNameFailsEveryCall) {
    auto bridge = serveWithGrants(R"(["calendar", "photos", "mail"])");
    ASSERT_NE(bridge, nullptr);
    const std::string expected =
        "QUORVEL_GRANTS_FILE names an unknown app: photos (expected one of calendar, "
        "reminders, contacts, mail, notes, messages, maps, weather, location, shortcuts)";
    for (const char* tool : {"calendar_today", "mail_mailboxes", "location_current"}) {
        const ToolAnswer answer = bridge->call(tool);
        EXPECT_TRUE(answer.isError) << tool;
        EXPECT_EQ(answer.text, expected) << tool;
    }
}

TEST_F(GrantsFileTest, TheStartSaysWhichAppsAreOnAndHowToSwitchThemOn) {
    const std::string grantsPath = folder.file("grants.json");
    // One start of the application and one log line it must write. `level` and `message` find the
    // line, `key` and `value` are the field compared in it, so a start that writes two lines of
    // interest takes two rows.
    struct Row {
        std::string name;
        /// The grants file's text; nothing for no file named.
        std::optional<std::string> grants;
        // False removes the variables of the fake run, and then only apps this system can reach
        // count as switched on.
        bool fake;
        std::string level;
        std::string message;
        std::string key;
        std::string value;
    };
    // Messages reads a file; Shortcuts runs its tool where one is installed.
    const std::string reachable =
        ::access("/usr/bin/shortcuts", X_OK) == 0 ? "messages, shortcuts" : "messages";
    // The same probe as for `reachable`, written as JSON strings: the expected advice is
    // [\"messages\", \"shortcuts\"] where the tool is installed and [\"messages\"] elsewhere, so
    // the test passes on both kinds of machine.
    const std::string example =
        ::access("/usr/bin/shortcuts", X_OK) == 0 ? "\"messages\", \"shortcuts\"" : "\"messages\"";
    const std::string unknown =
        "QUORVEL_GRANTS_FILE names an unknown app: photos (expected one of calendar, "
        "reminders, contacts, mail, notes, messages, maps, weather, location, shortcuts)";
    // Names are logged in the application's own order, not the file's: ["weather", "calendar"]
    // gives "calendar, weather". In a real run ["contacts", "messages", "notes"] is split into
    // "messages" as switched on and "contacts, notes" as out of reach. The last row is valid JSON,
    // but its 2 + 1,048,576 bytes are two over 1 MiB, so it is the size that is refused and not
    // the syntax.
    const Row rows[] = {
        {"SomeApps", R"(["weather", "calendar"])", true, "info", "headless: apps switched on", "apps",
         "calendar, weather"},
        {"FakeRunWithoutAFile", std::nullopt, true, "info", "headless: apps switched on", "apps",
         "calendar, reminders, contacts, mail, notes, messages, maps, weather, location, shortcuts"},
        {"EmptyFile", "[]", true, "info", "headless: every app is switched off", "how",
         "add app names such as \"calendar\" to the array in " + grantsPath + " (read at every call)"},
        {"RealRunWithoutAFile", std::nullopt, false, "info", "headless: every app is switched off", "how",
         "name the apps in a grants file, a JSON array such as [" + example +
             "], and set QUORVEL_GRANTS_FILE to its absolute path (an assistant's entry can carry it in "
             "\"env\"); the names are calendar, reminders, "
             "contacts, mail, notes, messages, maps, weather, location, shortcuts, and this system can "
             "reach " +
             reachable},
        {"RealRunWithAppsItCannotReach", R"(["contacts", "messages", "notes"])", false, "info",
         "headless: apps switched on", "apps", "messages"},
        {"RealRunWithAppsItCannotReachNamesThem", R"(["contacts", "messages", "notes"])", false, "info",
         "headless: apps switched on but not reachable on this system", "apps", "contacts, notes"},
        {"RealRunWithOnlyAppsItCannotReach", R"(["contacts"])", false, "info",
         "headless: apps switched on but not reachable on this system", "reachable", reachable},
        {"UnknownApp", R"(["calendar", "photos"])", true, "error",
         "headless: the grants file cannot be used; every tool answers with this until it is fixed", "error",
         unknown},
        {"FileOverTheSizeLimit", "[]" + std::string(std::size_t{1} << 20, ' '), true, "error",
         "headless: the grants file cannot be used; every tool answers with this until it is fixed", "error",
         "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + grantsPath +
             " (larger than the 1 MiB limit)"},
    };
    for (const Row& row : rows) {
        Environment variables = environment();
        // A row without grants leaves the variable alone. The file of an earlier row may still lie
        // in the folder, but nothing names it to this run.
        if (row.grants) {
            folder.write("grants.json", *row.grants);
            variables["QUORVEL_GRANTS_FILE"] = grantsPath;
        }
        if (!row.fake) {
            variables.erase("QUORVEL_ADAPTERS");
            variables.erase("QUORVEL_FIXTURES");
            variables.erase("QUORVEL_FAKE_NOW");
            variables.erase("QUORVEL_ASSISTANT_HOME");
        }
        // Local to the loop, so each row's application is destroyed before the next row starts
        // one.
        auto started = serve(variables);
        ASSERT_NE(started, nullptr) << row.name;
        // The line may be written after `serve` returns, so it is awaited before the output is
        // searched for its fields.
        ASSERT_TRUE(started->waitForError(row.message)) << row.name << "\n" << started->error();
        const auto line = LogLines::find(started->error(), row.level, row.message);
        ASSERT_TRUE(line.has_value()) << row.name << "\n" << started->error();
        EXPECT_EQ(line->field(row.key), row.value) << row.name;
    }
}

// An absolute path to a missing file does not stop the start, unlike a relative one. The error
// belongs to the call, and creating the file later mends the same session without a restart.
TEST_F(GrantsFileTest, AnUnreadableFileFailsTheCallAndTheSessionGoesOn) {
    Environment variables = environment();
    const std::string missing = folder.file("no-grants.json");
    variables["QUORVEL_GRANTS_FILE"] = missing;
    application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();

    const ToolAnswer answer = bridge->call("calendar_today");
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text, "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + missing +
                               " (No such file or directory)");
    folder.write("no-grants.json", R"(["calendar"])");
    EXPECT_FALSE(bridge->call("calendar_today").isError);
}

// The tools belong to seven different apps and take no arguments here. Notes answers too, although
// a real run on this system cannot reach it.
TEST_F(GrantsFileTest, AFakeRunWithoutAGrantsFileServesEveryApp) {
    application = serve();
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    for (const char* tool : {"calendar_today", "reminders_list", "notes_list", "mail_mailboxes",
                             "messages_conversations", "location_current", "shortcuts_list"}) {
        const ToolAnswer answer = bridge->call(tool);
        EXPECT_FALSE(answer.isError) << tool << ": " << answer.text;
    }
}

} // namespace
} // namespace quorvel::headless
