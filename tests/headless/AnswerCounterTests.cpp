// Headless answers are counted per session only: the user's "value.answered" is left as it was.

#include "FileWatch.h"
#include "HeadlessTest.h"

#include <filesystem>
#include <fstream>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

// One row of the parameterized test. The name also becomes the end of the test's name, so it must
// keep to letters and digits, with no spaces or dots.
struct CounterCase {
    std::string name;
    /// The user defaults before the start; nothing for no file at all.
    std::optional<json> defaults;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures rather than
// the bytes of the struct.
void PrintTo(const CounterCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerCounterTest : public HeadlessTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(AnswerCounterTest, AnsweredCallsLeaveValueAnsweredUnchanged) {
    const CounterCase& counter = GetParam();
    // The file has to be complete before serve() starts the application. The temporary stream
    // closes at the end of its statement, which flushes the text.
    if (counter.defaults) {
        std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
        std::ofstream(defaultsFile()) << counter.defaults->dump();
    }
    const std::string sessionsFile = folder.file("sessions.json");
    Environment variables = environment();
    variables["QUORVEL_SESSIONS_FILE"] = sessionsFile;
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();
    for (const char* tool : {"calendar_today", "contacts_search", "mail_unread"}) {
        const ToolAnswer answer = bridge->call(tool, {{"query", "ada"}});
        EXPECT_FALSE(answer.isError) << tool << ": " << answer.text;
    }
    // The session's own count shows the answer steps have run for all three.
    ASSERT_TRUE(FileWatch::waitForContents(sessionsFile, [](const std::string& text) {
        // With exceptions off, a half-written file parses to a discarded value. That is no array,
        // so the wait goes on instead of throwing.
        const json sessions = json::parse(text, nullptr, false);
        return sessions.is_array() && sessions.size() == 1 && sessions[0].value("answersDelivered", 0) == 3;
    })) << FileWatch::read(sessionsFile);

    const json after = json::parse(FileWatch::read(defaultsFile()), nullptr, false);
    if (counter.defaults) {
        // The whole document is compared, so a change to the onboarding entry would fail as well
        // as a count going from 7 to 10.
        EXPECT_EQ(after, *counter.defaults);
    } else {
        // Defaults may be created during the run; just the counter must be missing. Text that does
        // not parse is no object and passes too.
        EXPECT_FALSE(after.is_object() && after.contains("value.answered")) << after.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Defaults, AnswerCounterTest,
                         ::testing::Values(CounterCase{"NoDefaultsYet", std::nullopt},
                                           CounterCase{
                                               "EarlierAnswersCounted",
                                               json{{"value.answered", 7}, {"onboarding.completed", true}}}),
                         [](const ::testing::TestParamInfo<CounterCase>& info) { return info.param.name; });

} // namespace
} // namespace quorvel::headless
