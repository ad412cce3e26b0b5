/*
 * Checks three things about starting the application: the launch planned from environment
 * variables, a home folder and an executable path, the shell command that launch is written as,
 * and the reason read back from what an ended application logged. The tests are tables of inputs
 * and expected results, each run by a loop. Variables reach `AppLaunch::plan` through a lookup
 * function, so a row supplies them from a map without touching the process's environment.
 */
#include "QuorvelCore/Bridge/AppLaunch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using Variables = std::map<std::string, std::string>;
using Additions = std::vector<std::pair<std::string, std::string>>;

// The returned function holds its own copy of the map, so it stays valid after the argument is
// gone. A variable that is set but empty comes back as an empty string, one that is absent as
// nullopt.
BridgeProtocol::VariableLookup lookupIn(const Variables& variables) {
    return [variables](std::string_view name) -> std::optional<std::string> {
        // A plain `std::map` keyed by `std::string` cannot be searched with a `string_view`, hence
        // the temporary string.
        auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// An empty display variable counts as unset, and either one with a value is enough: an empty
// DISPLAY beside WAYLAND_DISPLAY "wayland-0" adds nothing.
TEST(AppLaunchTest, WithoutADisplayTheAppStartsHeadless) {
    struct Case {
        Variables variables;
        // Only what the launch adds, not the whole environment; an empty list means nothing is
        // added.
        Additions environment;
    };
    const Additions headless = {{"QUORVEL_HEADLESS", "1"}};
    const std::vector<Case> cases = {
        {{}, headless},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, headless},
        {{{"DISPLAY", ":0"}}, {}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}},
        // Headless is what the bridge needs, whatever the person's own setting says.
        {{{"QUORVEL_HEADLESS", "0"}}, headless},
    };
    for (const Case& c : cases) {
        const AppLaunch launch = AppLaunch::plan("/opt/q/bin/Quorvel", lookupIn(c.variables), "/home/ann");
        EXPECT_EQ(launch.environment, c.environment) << ::testing::PrintToString(c.variables);
        EXPECT_EQ(launch.executable, "/opt/q/bin/Quorvel");
    }
}

// Only an absolute XDG_DATA_HOME moves the folder: "/srv/data" gives "/srv/data/Quorvel", while
// "relative" is ignored and the folder under home is used.
TEST(AppLaunchTest, TheLogIsInTheApplicationFolder) {
    struct Case {
        Variables variables;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {{}, "/home/ann/.local/share/Quorvel"},
        {{{"XDG_DATA_HOME", "/srv/data"}}, "/srv/data/Quorvel"},
        {{{"XDG_DATA_HOME", "relative"}}, "/home/ann/.local/share/Quorvel"},
        // The socket's own variable moves the socket, not the application's folder.
        {{{"QUORVEL_SOCKET", "/run/q.sock"}}, "/home/ann/.local/share/Quorvel"},
    };
    for (const Case& c : cases) {
        const AppLaunch launch = AppLaunch::plan("/opt/q/bin/Quorvel", lookupIn(c.variables), "/home/ann");
        EXPECT_EQ(launch.folder, c.folder);
        EXPECT_EQ(launch.logFile, c.folder + "/Quorvel.log");
    }
}

// Single quotes stop both splitting and expansion, so $HOME stays literal. A quote inside the path
// closes the quoted part, adds an escaped quote and opens the next part. For a variable only the
// value is quoted, because a shell no longer takes a word for an assignment once its name is
// quoted.
TEST(AppLaunchTest, TheCommandQuotesWhatTheShellWouldSplitOrExpand) {
    struct Case {
        std::string executable;
        Additions environment;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"/opt/q/bin/Quorvel", {{"QUORVEL_HEADLESS", "1"}}, "QUORVEL_HEADLESS=1 /opt/q/bin/Quorvel"},
        {"/opt/q/bin/Quorvel", {}, "/opt/q/bin/Quorvel"},
        {"/home/ann/My Apps/Quorvel", {}, "'/home/ann/My Apps/Quorvel'"},
        {"/home/ann/ann's/$HOME/Quorvel", {}, "'/home/ann/ann'\\''s/$HOME/Quorvel'"},
        {"/opt/q-1.2_x/bin/Quorvel",
         {{"QUORVEL_HEADLESS", "a b"}},
         "QUORVEL_HEADLESS='a b' /opt/q-1.2_x/bin/Quorvel"},
    };
    for (const Case& c : cases) {
        // The folder and log file keep their defaults, since the expected commands are made of
        // these two members alone.
        const AppLaunch launch{.executable = c.executable, .environment = c.environment};
        EXPECT_EQ(launch.command(), c.command);
    }
}

// With both fields present the reason is the error, closed as a sentence, then the advice with a
// capital: "the port is taken" and "quit the other program" give "the port is taken. Quit the
// other program". An unquoted value ends at the next space, so `error=a=b other=...` gives "a=b",
// and an `error=` inside another field's quotes is not taken for a field.
TEST(AppLaunchTest, TheReasonAnEndedAppGaveIsItsLastSentenceOrErrorLine) {
    const std::string stamp = "2026-12-15T07:00:00.000+0000 com.orvantide.quorvel ";
    const std::string grants = "QUORVEL_GRANTS_FILE must be an absolute path, and \"grants.json\" is not one";
    // Ends with a full stop already, so the joined advice must follow after a space and no second
    // stop.
    const std::string port =
        "another program uses port 13579, so Quorvel could not open its local address "
        "http://127.0.0.1:13579/mcp. Quit that program, or switch the local address off.";
    struct Case {
        const char* name;
        std::string logged;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"nothing written", "", std::nullopt},
        {"a sentence on standard error", "Quorvel: " + grants + "\n", grants},
        {"an error line's error and advice",
         stamp + "info: starting\n" + stamp + "error: headless startup failed error=\"" + port +
             "\" advice=\"to serve the socket alone, set \\\"connections.localAddress\\\": false in "
             "/home/a/.config/com.orvantide.quorvel/defaults.json\"\n",
         port + " To serve the socket alone, set \"connections.localAddress\": false in "
                "/home/a/.config/com.orvantide.quorvel/defaults.json"},
        {"an error that is no sentence, and advice",
         stamp +
             "error: headless startup failed error=\"the port is taken\" advice=\"quit the other program\"\n",
         "the port is taken. Quit the other program"},
        {"an error line without an error field", stamp + "error: already running path=/run/q.sock\n",
         "already running"},
        {"an error line whose message holds an equals sign",
         stamp + "error: headless startup failed error=a=b other=\"x error=y\"", "a=b"},
        {"only information: another copy serves",
         stamp + "info: headless: another Quorvel already serves the socket socket=/run/q.sock pid=7\n",
         std::nullopt},
        {"the last of several", "Quorvel: first\n" + stamp + "error: second error=\"the second\"\n",
         "the second"},
        {"an unfinished last line", "Quorvel: " + grants, grants},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppLaunch::endReason(c.logged), c.reason) << c.name;
    }
}

// A full stop, question mark or exclamation mark at the very end leaves the text alone. A closing
// quotation mark does not count as an end, so a stop is added after it.
TEST(AppLaunchTest, ASentenceIsClosedOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"the port is taken", "the port is taken."}, {"Quit that program.", "Quit that program."},
        {"Is it installed?", "Is it installed?"},    {"Stop!", "Stop!"},
        {"set it to \"x\"", "set it to \"x\"."},
    };
    for (const auto& [text, closed] : cases) {
        EXPECT_EQ(AppLaunch::closedSentence(text), closed) << text;
    }
}

} // namespace
} // namespace quorvel
