// The real application at the common descriptor limit of 1,024 under floods of connections to its HTTP door:
// whatever the door holds of them stays within its share, so sessions that were serving go on reading their
// files and fresh clients of both roads are served.

#include "HeadlessTest.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "Support/DoorClients.h"
#include "Support/HttpClient.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;
using sockettests::eventually;
using sockettests::LineClient;
using testing::HeadFlood;
using testing::HttpAnswer;
using testing::HttpClient;

const json floodTodayCall = {{"name", "calendar_today"}, {"arguments", json::object()}};

class DescriptorFloodTest : public HeadlessTest {
protected:
    static constexpr std::size_t limit = 1024;
    const int port = HttpClient::freePort();

    // Quorvel at `limit` descriptors, the door open with no credential asked, and a grants file that each
    // call reads.
    std::unique_ptr<ApplicationProcess> serveAtTheLimit() {
        std::ofstream(folder.file("grants.json")) << R"(["calendar"])";
        std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
        std::ofstream(defaultsFile()) << R"({"connections.localAddress":true,"connections.auth":"open"})";
        Environment variables = environment();
        variables["QUORVEL_GRANTS_FILE"] = folder.file("grants.json");
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        const std::string nofile = "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit);
        auto application = std::make_unique<ApplicationProcess>(
            "/usr/bin/prlimit", std::vector<std::string>{nofile, "--", QUORVEL_APP_PATH}, variables);
        if (!application->waitForError("headless: serving MCP over HTTP")) {
            ADD_FAILURE() << application->error();
            return nullptr;
        }
        return application;
    }

    // The descriptors `pid` holds now.
    static std::size_t descriptorsOf(pid_t pid) {
        std::size_t count = 0;
        std::error_code ignored;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ignored), end;
             it != end; it.increment(ignored)) {
            ++count;
        }
        return count;
    }

    // A session's initialize over HTTP on `client`: its id, empty when it was not answered 200.
    static std::string openHTTPSession(HttpClient& client) {
        const HttpAnswer answer =
            client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), testing::doorInitializeBody);
        if (answer.status != 200) {
            return {};
        }
        const std::string id = answer.header("mcp-session-id");
        client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt, id),
                       R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        return id;
    }

    // A call of `calendar_today` on an HTTP session: empty when answered, else what came instead.
    static std::string refusalOverHTTP(HttpClient& client, const std::string& session, int id) {
        try {
            const HttpAnswer answer = client.request(
                "POST", "/mcp", HttpClient::mcpHeaders(std::nullopt, session),
                json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", floodTodayCall}}
                    .dump());
            const json body = json::parse(answer.body, nullptr, false);
            const bool answered =
                answer.status == 200 && body.contains("result") && !body["result"].value("isError", true);
            return answered ? std::string() : std::to_string(answer.status) + " " + answer.body;
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // The same on a socket session.
    static std::string refusalOverSocket(LineClient& client, int id) {
        const json answer = client.request(id, "tools/call", floodTodayCall);
        const bool answered =
            answer.is_object() && answer.contains("result") && !answer["result"].value("isError", true);
        return answered ? std::string() : answer.dump();
    }
};

TEST_F(DescriptorFloodTest, FloodsOfHeadsAtTheCommonLimitRefuseNoHonestCallAndLeaveRoomForFreshClients) {
    // The flood needs more descriptors than the app has (and as many again kept open), and this process
    // holds them.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const std::size_t flood = 2000;
    const rlim_t needed = 3 * flood + 512;
    rlimit raised = saved;
    raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, std::min<rlim_t>(saved.rlim_max, needed));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    ASSERT_GE(raised.rlim_cur, needed) << "the flood needs this many descriptors";

    auto application = serveAtTheLimit();
    ASSERT_NE(application, nullptr);
    // Sessions that were serving before the floods, one on each road.
    LineClient socketSession(socketPath);
    ASSERT_TRUE(socketSession.initialize(1, "honest", "1").contains("result"));
    HttpClient httpClient(port);
    const std::string httpSession = openHTTPSession(httpClient);
    ASSERT_FALSE(httpSession.empty());
    // What the app holds beside the flood; the door may add its share to it: a third of the three quarters
    // of the limit the files leave, and the connections being accepted.
    const std::size_t before = descriptorsOf(application->pid());
    const std::size_t doorShare = (limit - limit / 4) / 3;

    struct Case {
        const char* name;
        HeadFlood::Peer peer;
    };
    const Case cases[] = {
        {"one byte of a head, opened again once the door ends it", HeadFlood::Peer::reopens},
        {"one byte of a head, the door's 503 taken and the socket kept open", HeadFlood::Peer::keepsAnswered},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadFlood heads(port, flood, "P", c.peer);
        // The door has turned the flood over: every part it holds is as full as the flood makes it.
        ASSERT_TRUE(eventually([&] { return heads.ended() >= flood; }, std::chrono::seconds(120)))
            << heads.opened() << " opened, " << heads.ended() << " ended";
        // The honest sessions call on while the flood goes on, until it has been turned over four times more.
        const std::size_t turnedOver = heads.ended() + 4 * flood;
        std::vector<std::string> refused;
        std::size_t calls = 0;
        std::size_t most = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((calls < 40 || heads.ended() < turnedOver) && std::chrono::steady_clock::now() < deadline) {
            ++id;
            const std::string refusal = id % 2 == 0 ? refusalOverSocket(socketSession, id)
                                                    : refusalOverHTTP(httpClient, httpSession, id);
            if (!refusal.empty()) {
                refused.push_back(refusal);
            }
            ++calls;
            most = std::max(most, descriptorsOf(application->pid()));
        }
        EXPECT_GE(heads.ended(), turnedOver) << "the flood went on all along";
        EXPECT_THAT(refused, ::testing::IsEmpty()) << refused.size() << " of " << calls << " calls refused";
        // Fresh clients of both roads are served beside it.
        LineClient freshSocket(socketPath);
        ASSERT_TRUE(freshSocket.initialize(1, "fresh", "1").contains("result")) << application->error();
        EXPECT_EQ(refusalOverSocket(freshSocket, 2), "");
        HttpClient freshHTTP(port);
        const std::string freshSession = openHTTPSession(freshHTTP);
        ASSERT_FALSE(freshSession.empty());
        EXPECT_EQ(refusalOverHTTP(freshHTTP, freshSession, 2), "");
        // The flood never held more than the door's share, so the files kept theirs.
        EXPECT_LE(most, before + doorShare + 8)
            << "descriptors held at most, " << before << " before the flood";
    }
    EXPECT_THAT(application->error(), ::testing::Not(::testing::HasSubstr("accept failed")));
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
} // namespace quorvel::headless
