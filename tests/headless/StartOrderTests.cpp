// When a start serves its socket: only once everything else it must open is open, and, of starts at the same
// moment, in exactly one of them, also when another holds the socket's lock without serving yet.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Support/Eventually.h"
#include "Support/FileContents.h"
#include "Support/HttpClient.h"
#include "Support/PortHolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;

/// Whether something listens on the Unix socket at `path` now: a connect that does not wait succeeds.
bool takesConnections(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(fd);
    return connected;
}

/// The test in the place of a copy that has taken the socket's lock and does not serve yet: the lock held on
/// "<socket>.lock" with this process's id in it, as a starting copy holds it.
class StartingCopy {
public:
    explicit StartingCopy(const std::string& socketPath)
        : socketPath_(socketPath)
        , lock_(::open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        held_ = lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(lock_, 0) == 0 &&
                ::pwrite(lock_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    }
    ~StartingCopy() {
        letGo();
        if (listener_ >= 0) {
            ::close(listener_);
            ::unlink(socketPath_.c_str());
        }
    }
    StartingCopy(const StartingCopy&) = delete;
    StartingCopy& operator=(const StartingCopy&) = delete;

    bool held() const { return held_; }
    /// As a start that failed: the file emptied, the lock let go.
    void letGo() {
        if (lock_ >= 0) {
            [[maybe_unused]] const int emptied = ::ftruncate(lock_, 0);
            ::close(lock_);
            lock_ = -1;
        }
    }
    /// As a start that got through: the socket bound and listened on.
    bool serve() {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
        return ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(listener_, 8) == 0;
    }

private:
    std::string socketPath_;
    int lock_ = -1;
    int listener_ = -1;
    bool held_ = false;
};

const std::string waitingForTheHolder =
    "socket lock held by a copy that does not serve yet; waiting for it to serve or let go";

class StartOrderTest : public HeadlessTest {
protected:
    const int port = testing::HttpClient::freePort();

    /// A fake run whose settings (in `configFolder`) switch the local address on, at `port`.
    Environment withLocalAddress(const std::string& configFolder) const {
        const std::string defaults = folder.file(configFolder + "/com.orvantide.quorvel/defaults.json");
        std::filesystem::create_directories(std::filesystem::path(defaults).parent_path());
        std::ofstream(defaults)
            << json{{"connections.localAddress", true}, {"connections.auth", "open"}}.dump();
        Environment variables = environment();
        variables["XDG_CONFIG_HOME"] = folder.file(configFolder);
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }
};

TEST_F(StartOrderTest, AStartWhosePortIsTakenNeverTakesAConnectionOnItsSocket) {
    testing::PortHolder other(port);
    ASSERT_TRUE(other.held());
    auto application = launch(withLocalAddress("config-http"));
    // Tried at every moment of the start, until it has given up.
    bool taken = false;
    EXPECT_TRUE(testing::eventually([&] {
        taken = takesConnections(socketPath);
        return taken || startupFailure(*application).has_value();
    })) << application->error();
    EXPECT_FALSE(taken) << "the socket took a connection before the start failed on its port:\n"
                        << application->error();
    EXPECT_EQ(application->waitForExit(), 1) << application->error();
    EXPECT_NE(startupFailure(*application).value_or("").find("another program uses port"), std::string::npos)
        << application->error();
    EXPECT_EQ(LogLines::find(application->error(), "info", "listening"), std::nullopt)
        << application->error();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(testing::fileContents(socketPath + ".lock"), "");
}

struct HolderCase {
    std::string name;
    /// Whether the copy holding the lock goes on to serve; else its start fails and lets the lock go.
    bool serves;
};

void PrintTo(const HolderCase& c, std::ostream* out) {
    *out << c.name;
}

class LockHolderTest : public StartOrderTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(LockHolderTest, AStartWaitsForTheCopyHoldingTheLockToServeOrLetGo) {
    StartingCopy holder(socketPath);
    ASSERT_TRUE(holder.held());
    auto application = launch(environment());
    ASSERT_TRUE(application->waitForError(waitingForTheHolder)) << application->error();
    const auto waiting = LogLines::find(application->error(), "info", waitingForTheHolder);
    ASSERT_TRUE(waiting.has_value()) << application->error();
    EXPECT_EQ(waiting->field("pid"), std::to_string(::getpid()));

    if (GetParam().serves) {
        ASSERT_TRUE(holder.serve());
        EXPECT_EQ(application->waitForExit(), 1) << application->error();
        const auto found = LogLines::find(application->error(), "info",
                                          "headless: another Quorvel already serves the socket");
        ASSERT_TRUE(found.has_value()) << application->error();
        EXPECT_EQ(found->field("pid"), std::to_string(::getpid()));
        EXPECT_EQ(startupFailure(*application), std::nullopt) << application->error();
        EXPECT_EQ(testing::fileContents(socketPath + ".lock"), std::to_string(::getpid()) + "\n");
    } else {
        holder.letGo();
        ASSERT_TRUE(application->waitForError("headless: serving MCP")) << application->error();
        EXPECT_TRUE(
            LogLines::find(application->error(), "info", "socket lock let go by the copy that held it"))
            << application->error();
        EXPECT_EQ(testing::fileContents(socketPath + ".lock"), std::to_string(application->pid()) + "\n");
        EXPECT_EQ(connect()->call("calendar_today").value["count"], 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, LockHolderTest,
                         ::testing::Values(HolderCase{"ThatServes", true}, HolderCase{"ThatLetsGo", false}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) { return info.param.name; });

/// The run of bridges that start at once, one on settings whose port another program holds: whichever takes
/// the lock first, the other serves.
TEST_F(StartOrderTest, OfTwoStartsAtOnceTheOneWhosePortIsTakenEndsAndTheOtherServes) {
    testing::PortHolder other(port);
    ASSERT_TRUE(other.held());
    const Environment failing = withLocalAddress("config-http");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto first = launch(failing);
        auto second = launch(environment());
        // It fails on its port, or finds the other serving.
        EXPECT_EQ(first->waitForExit(), 1) << first->error();
        ASSERT_TRUE(second->waitForError("headless: serving MCP")) << second->error() << first->error();
        EXPECT_EQ(connect()->call("notes_list").value["count"], 2);
        second->signal(SIGTERM);
        EXPECT_EQ(second->waitForExit(), 0) << second->error();
    }
}

} // namespace
} // namespace quorvel::headless
