// In a fake run QUORVEL_SESSIONS_FILE always holds the live sessions: none at start, each bridge while it is
// connected, with the answers it was given.

#include "FileWatch.h"
#include "HeadlessTest.h"

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

class SessionsFileTest : public HeadlessTest {
protected:
    /// Waits until the file holds a JSON array for which `ready` holds.
    bool waitForSessions(const std::function<bool(const json&)>& ready) {
        return FileWatch::waitForContents(sessionsFile, [&](const std::string& text) {
            const json sessions = json::parse(text, nullptr, false);
            return sessions.is_array() && ready(sessions);
        });
    }

    const std::string sessionsFile = folder.file("sessions.json");
};

TEST_F(SessionsFileTest, HoldsTheLiveSessionsFromStartToEnd) {
    Environment variables = environment();
    variables["QUORVEL_SESSIONS_FILE"] = sessionsFile;
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(json::parse(FileWatch::read(sessionsFile), nullptr, false), json::array());

    auto bridge = connect();
    EXPECT_FALSE(bridge->call("calendar_today").isError);
    EXPECT_FALSE(bridge->call("notes_list").isError);
    EXPECT_TRUE(bridge->call("notes_read", {{"id", "note-nope"}}).isError);

    ASSERT_TRUE(waitForSessions([](const json& sessions) {
        return sessions.size() == 1 && sessions[0].value("answersDelivered", -1) == 2;
    })) << FileWatch::read(sessionsFile);
    const json session = json::parse(FileWatch::read(sessionsFile))[0];
    EXPECT_EQ(session["id"], 1);
    EXPECT_EQ(session["initialized"], true);
    EXPECT_EQ(session["clientName"], BridgeSession::clientName);
    EXPECT_EQ(session["clientVersion"], BridgeSession::clientVersion);
    EXPECT_EQ(session["label"], "Unknown assistant (headless-test)");
    EXPECT_EQ(session["via"], "socket");

    // The bridge leaves when its assistant ends its input; the session goes with it.
    bridge->process().closeInput();
    EXPECT_EQ(bridge->process().waitForExit(), 0);
    EXPECT_TRUE(waitForSessions([](const json& sessions) { return sessions.empty(); }))
        << FileWatch::read(sessionsFile);
}

} // namespace
} // namespace quorvel::headless
