// The real application under faulty and hostile peers on its socket: lines that used to crash it, a peer
// that stops reading, a removed socket file, and the limits it runs with.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "Support/HttpClient.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::headless {
namespace {

using sockettests::eventually;
using sockettests::LineClient;
using sockettests::writeAll;

using HostilePeerTest = HeadlessTest;

/// `depth` nested objects around one value.
std::string nested(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 2);
    for (std::size_t level = 0; level < depth; ++level) {
        text += "{\"a\":";
    }
    text += "1";
    text.append(depth, '}');
    return text;
}

TEST_F(HostilePeerTest, LinesThatUsedToEndTheProcessAreRefusedAndTheSessionGoesOn) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    LineClient client(socketPath);
    ASSERT_TRUE(client.initialize(1, "probe", "1")["result"].is_object());
    const struct {
        const char* name;
        std::string line;
        int code;
    } cases[] = {
        // A number beyond the range of a double is read: an id that cannot be one, an array that is a batch.
        {"huge id", R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", -32600},
        {"400-digit integer", "[" + std::string(400, '9') + "]", -32600},
        {"100,000 nested objects",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar_today","arguments":)" +
             nested(100000) + "}}",
         -32700},
        {"a batch on a 2025-06-18 session",
         R"([{"jsonrpc":"2.0","id":4,"method":"ping"},{"jsonrpc":"2.0","id":5,"method":"ping"}])", -32600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.sendLine(c.line);
        const auto line = client.readLine();
        ASSERT_TRUE(line) << application->error();
        const auto answer = nlohmann::json::parse(*line);
        EXPECT_EQ(answer["error"]["code"], c.code) << *line;
        EXPECT_TRUE(answer["id"].is_null()) << *line;
        EXPECT_EQ(client.request(100, "ping")["result"], nlohmann::json::object());
    }
    // In a request's params, the request is refused under its own id; in a tool's arguments, by the tool.
    client.sendLine(R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"x":-1e400}})");
    const auto line = client.readLine();
    ASSERT_TRUE(line) << application->error();
    const auto answer = nlohmann::json::parse(*line);
    EXPECT_EQ(answer["id"], 2) << *line;
    EXPECT_EQ(answer["error"]["code"], -32602) << *line;
    client.sendLine(
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"calendar_today","arguments":{"x":-1e400}}})");
    const auto toolLine = client.readLine();
    ASSERT_TRUE(toolLine) << application->error();
    const auto toolAnswer = nlohmann::json::parse(*toolLine);
    EXPECT_EQ(toolAnswer["id"], 6) << *toolLine;
    EXPECT_EQ(toolAnswer["result"]["isError"], true) << *toolLine;
    EXPECT_EQ(toolAnswer["result"]["content"][0]["text"],
              "\"x\" is not an argument of this tool; it was given a number beyond the range of a double.")
        << *toolLine;
    EXPECT_FALSE(application->waitForExit(std::chrono::seconds(0)).has_value()) << application->error();
}

TEST_F(HostilePeerTest, APeerThatReadsNothingStallsNobody) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    LineClient stalled(socketPath);
    ASSERT_TRUE(stalled.initialize(1, "stalled", "1")["result"].is_object());
    std::string burst;
    for (int id = 10; id < 3010; ++id) {
        burst += nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", id},
                                {"method", "tools/call"},
                                {"params",
                                 {{"name", "calendar_events"},
                                  {"arguments", {{"from", "2026-03-01"}, {"to", "2026-03-31"}}}}}}
                     .dump() +
                 "\n";
    }
    writeAll(stalled.fd(), burst);

    LineClient other(socketPath);
    ASSERT_TRUE(other.initialize(1, "other", "1")["result"].is_object());
    for (int id = 2; id < 40; ++id) {
        const auto answer = other.request(id, "tools/call",
                                          {{"name", "notes_list"}, {"arguments", nlohmann::json::object()}});
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        EXPECT_EQ(answer["result"]["isError"], false);
    }
}

TEST_F(HostilePeerTest, TheSoftDescriptorLimitIsRaisedToTheHardLimit) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    std::ifstream limits("/proc/" + std::to_string(application->pid()) + "/limits");
    std::string line;
    std::optional<std::string> openFiles;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            openFiles = line;
        }
    }
    ASSERT_TRUE(openFiles);
    std::istringstream fields(openFiles->substr(std::string("Max open files").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << *openFiles;
}

/// Connects to `path` and says nothing; the descriptor, or -1 when the connection failed.
int silentConnection(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

/// What the server sent on `fd` before it closed it; nothing when it did not close it within the deadline.
std::optional<std::string> wordsBeforeClose(int fd) {
    std::string words;
    for (;;) {
        pollfd event{fd, POLLIN, 0};
        char buffer[4096];
        if (::poll(&event, 1, 20'000) != 1) {
            return std::nullopt;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return got == 0 ? std::optional<std::string>(words) : std::nullopt;
        }
        words.append(buffer, static_cast<std::size_t>(got));
    }
}

TEST_F(HostilePeerTest, PastItsDescriptorsSilentConnectionsMakeRoomAndSessionsInUseAreNeverClosed) {
    // 256 descriptors: its socket connections are capped well below them, with room kept for its files.
    std::ofstream(folder.file("grants.json")) << R"(["calendar"])";
    Environment variables = environment();
    variables["QUORVEL_GRANTS_FILE"] = folder.file("grants.json");
    auto application = std::make_unique<ApplicationProcess>(
        "/usr/bin/prlimit", std::vector<std::string>{"--nofile=256:256", "--", QUORVEL_APP_PATH}, variables);
    ASSERT_TRUE(application->waitForError("headless: serving MCP")) << application->error();
    // Connections that never say a word: the oldest make room for the newest, none is refused.
    std::vector<int> silent;
    for (int index = 0; index < 300; ++index) {
        silent.push_back(silentConnection(socketPath));
        ASSERT_GE(silent.back(), 0) << index;
    }
    // The one closed is told why first.
    const std::optional<std::string> words = wordsBeforeClose(silent.front());
    ASSERT_TRUE(words);
    EXPECT_NE(words->find("closed this connection to make room for a new one"), std::string::npos) << *words;
    ASSERT_TRUE(application->waitForError("socket connection closed to make room")) << application->error();
    // A fresh client is served, and so is a call that reads the grants file.
    EXPECT_EQ(connect()->call("calendar_today").value["count"], 4);
    for (const int fd : silent) {
        ::close(fd);
    }
    // Sessions in use are never closed for another: once they hold every place, a new connection is refused.
    std::vector<std::unique_ptr<LineClient>> inUse;
    int refused = -1;
    for (int index = 0; index < 256 && refused < 0; ++index) {
        auto client = std::make_unique<LineClient>(socketPath);
        bool served = false;
        try {
            served = client->connected() && client->initialize(1, "holder", "1").contains("result");
        } catch (const std::exception&) {
            // Closed before the line could be written: refused.
        }
        if (!served) {
            refused = index;
            break;
        }
        inUse.push_back(std::move(client));
    }
    ASSERT_GT(refused, 100) << application->error();
    EXPECT_TRUE(application->waitForError("socket connection refused")) << application->error();
    for (const auto& client : inUse) {
        EXPECT_EQ(client->request(2, "ping")["result"], nlohmann::json::object());
    }
}

/// Connects to the loopback port and says nothing; the descriptor, or -1 when the connection failed.
int silentHTTPConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

TEST_F(HostilePeerTest, AtTheCommonDescriptorLimitSilentPeersOfBothRoadsLeaveRoomForFilesAndFreshClients) {
    // 1,024 descriptors, the HTTP door open: the socket's connections and the door's places together leave
    // the files theirs.
    std::ofstream(folder.file("grants.json")) << R"(["calendar"])";
    std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
    std::ofstream(defaultsFile()) << R"({"connections.localAddress":true,"connections.auth":"open"})";
    const int port = testing::HttpClient::freePort();
    Environment variables = environment();
    variables["QUORVEL_GRANTS_FILE"] = folder.file("grants.json");
    variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
    auto application = std::make_unique<ApplicationProcess>(
        "/usr/bin/prlimit", std::vector<std::string>{"--nofile=1024:1024", "--", QUORVEL_APP_PATH},
        variables);
    ASSERT_TRUE(application->waitForError("headless: serving MCP over HTTP")) << application->error();
    // More silent socket connections than it keeps: the oldest make room for the newest.
    std::vector<int> silent;
    for (int index = 0; index < 900; ++index) {
        silent.push_back(silentConnection(socketPath));
        ASSERT_GE(silent.back(), 0) << index;
    }
    ASSERT_TRUE(application->waitForError("socket connection closed to make room")) << application->error();
    // More silent HTTP connections than the door has places.
    for (int index = 0; index < 300; ++index) {
        const int fd = silentHTTPConnection(port);
        ASSERT_GE(fd, 0) << index;
        silent.push_back(fd);
    }
    // A fresh client is served, and so is a call that reads the grants file.
    EXPECT_EQ(connect()->call("calendar_today").value["count"], 4) << application->error();
    EXPECT_THAT(application->error(), ::testing::Not(::testing::HasSubstr("accept failed")));
    for (const int fd : silent) {
        ::close(fd);
    }
}

TEST_F(HostilePeerTest, WithItsSocketFileDeletedItStaysTheOnlyInstanceAndBindsTheFileAgain) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(std::filesystem::remove(socketPath));

    auto second = launch(environment());
    EXPECT_EQ(second->waitForExit(), 1) << second->error();
    EXPECT_TRUE(
        LogLines::find(second->error(), "info", "headless: another Quorvel already serves the socket"))
        << second->error();

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socketPath); })) << application->error();
    EXPECT_EQ(connect()->call("calendar_today").value["count"], 4);
}

TEST_F(HostilePeerTest, AnOrderlyStopLogsNothingThatReadsLikeAnError) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    {
        auto bridge = connect();
        EXPECT_FALSE(bridge->call("calendar_today").isError);
        application->signal(SIGTERM);
        EXPECT_EQ(application->waitForExit(), 0) << application->error();
    }
    EXPECT_EQ(application->error().find(" error: "), std::string::npos) << application->error();
    EXPECT_EQ(application->error().find("errno"), std::string::npos) << application->error();
}

} // namespace
} // namespace quorvel::headless
