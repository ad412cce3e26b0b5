// The real headless `Quorvel` reads the user defaults at start and says what a broken or reset file costs.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Support/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace quorvel::headless {
namespace {

using ::testing::HasSubstr;

// Launches the application once per case with prepared user defaults files, then judges the start
// by its log and by whether its HTTP port answers. A StartCase holds both the files to lay down
// and what is expected of them. The test writes the files before it launches anything, waits for
// the HTTP line where serving is expected, then checks one snapshot of the log. Where the endpoint
// should stay off, a connection attempt backs up the log's silence.
struct StartCase {
    std::string name;
    /// The defaults file's text; nothing for no file.
    std::optional<std::string> defaults;
    /// Files an earlier run left beside the file, by name, with their texts.
    std::map<std::string, std::string> kept;
    /// Lines the start logs: level, message, and the fields they hold (a field's expected part).
    struct Line {
        std::string level;
        std::string message;
        std::map<std::string, std::string> fields;
    };
    // Further lines in the log go unnoticed here; what must be absent has to be named in
    // `notLogged`.
    std::vector<Line> logged;
    /// Messages the start never logs.
    std::vector<std::string> notLogged;
    /// The mode the HTTP endpoint serves in; nothing when it stays off.
    std::optional<std::string> served;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartCase; without it a failure would print the object's raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

/// Whether something accepts connections on the loopback `port`.
bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // INADDR_LOOPBACK is in host byte order, as the port is, so both are converted to network
    // order. Only IPv4 loopback is tried.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept in a variable so that the descriptor can be closed on both outcomes
    // before returning.
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// The fixture base already is a GoogleTest test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StartupSettingsTest : public HeadlessTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupSettingsTest, TheStartSaysWhatIsWrongWithTheSettingsAndWhatItDoesWithout) {
    const StartCase& start = GetParam();
    const std::filesystem::path file = defaultsFile();
    // An output stream creates no folders, and the kept files need this one even when the case has
    // no defaults file.
    std::filesystem::create_directories(file.parent_path());
    if (start.defaults) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the application starts.
        std::ofstream(file) << *start.defaults;
    }
    for (const auto& [name, text] : start.kept) {
        std::ofstream(file.parent_path() / name) << text;
    }
    Environment variables = environment();
    // The port is set in every case, also where the endpoint should stay off, so that the probe at
    // the end knocks where it would have listened.
    const int port = testing::HttpClient::freePort();
    variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    // The log comes from another process; without this wait the snapshot below could be taken
    // before the line is written.
    if (start.served) {
        ASSERT_TRUE(application->waitForError("headless: serving MCP over HTTP")) << application->error();
    }
    const std::string log = application->error();

    for (const StartCase::Line& expected : start.logged) {
        // ASSERT rather than EXPECT on the result, because the loop below dereferences it.
        const auto line = LogLines::find(log, expected.level, expected.message);
        ASSERT_TRUE(line) << expected.message << " in:\n" << log;
        for (const auto& [key, part] : expected.fields) {
            EXPECT_THAT(line->field(key).value_or("<none>"), HasSubstr(part)) << key << " in:\n" << log;
        }
    }
    // These are matched anywhere in the log at any level, so "unreadable" also rules out "user
    // defaults file unreadable".
    for (const std::string& message : start.notLogged) {
        EXPECT_THAT(log, ::testing::Not(HasSubstr(message)));
    }
    const auto http = LogLines::find(log, "info", "headless: serving MCP over HTTP");
    if (start.served) {
        ASSERT_TRUE(http) << log;
        EXPECT_EQ(http->field("auth"), *start.served);
    } else {
        EXPECT_FALSE(http) << log;
        EXPECT_FALSE(accepts(port)) << "the door was opened";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Start, StartupSettingsTest,
    ::testing::Values(
        StartCase{"ACommaAfterTheLastValue",
                  "{\n \"connections.localAddress\": true,\n \"connections.auth\": \"token\",\n}\n",
                  {},
                  {{"error", "user defaults file unreadable", {{"error", "line 4, column 1"}}},
                   {"error",
                    "headless: starting without the user defaults",
                    {{"localAddress", "the local address stays off"},
                     {"error", "line 4, column 1"},
                     {"fix", "it is left as it is"}}}},
                  {},
                  std::nullopt},
        StartCase{"AnUnknownMode",
                  R"({"connections.localAddress": true, "connections.auth": "tokn"})",
                  {},
                  {{"error",
                    "user defaults value unknown",
                    {{"key", "connections.auth"},
                     {"value", "tokn"},
                     {"allowed", "open, token, approval"},
                     {"used", "token"}}}},
                  {"unreadable", "starting without"},
                  "token"},
        StartCase{"AResetAfterAnEarlierRunKeptACopyAside",
                  std::nullopt,
                  {{"defaults.json.corrupt-20261201T100000Z",
                    R"({"connections.localAddress": true, "connections.auth": "open"})"}},
                  {},
                  {"put back", "unreadable"},
                  std::nullopt},
        StartCase{"ChangesAnEarlierQuitKeptBesideAFileStillBroken",
                  R"({"grant.notes": tr)",
                  {{"defaults.json.unsaved", R"({"grant.notes": true, "grant.mail": null})"}},
                  {{"error", "user defaults file unreadable", {}},
                   {"error",
                    "user defaults changes an earlier quit could not save wait beside the file",
                    {{"unsaved", "com.orvantide.quorvel/defaults.json.unsaved"},
                     {"keys", "grant.mail, grant.notes"},
                     {"holds", R"({"grant.mail":null,"grant.notes":true})"},
                     {"fix", "Quorvel never reads it"}}}},
                  {},
                  std::nullopt},
        StartCase{"ChangesAnEarlierQuitKeptBesideAFileMendedSince",
                  R"({"grant.maps": true})",
                  {{"defaults.json.unsaved", R"({"value.answered": 7})"}},
                  {{"error",
                    "user defaults changes an earlier quit could not save wait beside the file",
                    {{"keys", "value.answered"}, {"holds", R"({"value.answered":7})"}}}},
                  {"unreadable", "starting without"},
                  std::nullopt},
        StartCase{"NoChangesKeptBeside",
                  R"({"grant.maps": true})",
                  {},
                  {},
                  {"wait beside the file"},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

} // namespace
} // namespace quorvel::headless
