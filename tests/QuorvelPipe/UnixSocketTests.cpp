// Connecting to Unix-domain sockets as the bridge does: with a time limit, and knowing who serves them.

#include "LineServer.h"
#include "Platform/System/UnixSocket.h"
#include "Support/Eventually.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using testing::LineServer;
using testing::TemporaryFolder;

/// A socket that listens at `path` and never accepts; with `fill`, its backlog of one is taken.
struct SilentListener {
    SilentListener(const std::string& path, bool fill) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 0) != 0) {
            throw std::runtime_error("cannot listen at " + path);
        }
        if (fill) {
            waiting.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            ::connect(waiting.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
    }
    UniqueFd listener;
    UniqueFd waiting;
};

TEST(UnixSocketTest, ConnectsToAListeningServerWithABlockingCloseOnExecSocket) {
    TemporaryFolder folder;
    SilentListener server(folder.file("s.sock"), false); // room in the backlog is enough to connect
    UnixSocket::Connection connection = UnixSocket::connect(folder.file("s.sock"), 1000ms);
    ASSERT_TRUE(connection.connected()) << std::strerror(connection.error);
    EXPECT_EQ(connection.error, 0);
    EXPECT_EQ(::fcntl(connection.socket.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(connection.socket.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(UnixSocketTest, TellsNobodyAnsweringFromAnUnusablePath) {
    TemporaryFolder folder;
    SilentListener full(folder.file("full.sock"), true);
    const std::string file = folder.write("file", "not a socket");
    const std::string tooLong = folder.path() + "/" + std::string(108, 'x');
    struct Case {
        std::string path;
        int error;
        bool nobody;
    };
    const std::vector<Case> cases = {
        {folder.file("absent.sock"), ENOENT, true},
        {file, ECONNREFUSED, true},
        {folder.file("full.sock"), EAGAIN, true},
        {"", EINVAL, false},
        {tooLong, ENAMETOOLONG, false},
        {folder.file("file/inside.sock"), ENOTDIR, false},
    };
    for (const Case& c : cases) {
        // A full backlog is waited on until the limit runs out.
        const UnixSocket::Connection connection = UnixSocket::connect(c.path, 50ms);
        EXPECT_FALSE(connection.connected()) << c.path;
        EXPECT_EQ(connection.error, c.error) << c.path << ": " << std::strerror(connection.error);
        EXPECT_EQ(connection.nobodyAnswers(), c.nobody) << c.path;
    }
}

/// The scheduling state of thread `thread` of this process ('S' while it sleeps), or 0 once it is gone.
char threadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

TEST(UnixSocketTest, AConnectToAFullBacklogIsTakenAsSoonAsTheServerAcceptsOne) {
    TemporaryFolder folder;
    SilentListener server(folder.file("full.sock"), true);
    std::atomic<pid_t> connecting = 0;
    UnixSocket::Connection connection;
    std::jthread client([&] {
        connecting = static_cast<pid_t>(::syscall(SYS_gettid));
        connection = UnixSocket::connect(folder.file("full.sock"), 60000ms);
    });
    // Once the client waits in line, the server takes the connection ahead of it.
    ASSERT_TRUE(testing::eventually([&] { return connecting != 0 && threadState(connecting) == 'S'; }));
    const UniqueFd taken(::accept4(server.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(taken);
    client.join();
    EXPECT_TRUE(connection.connected()) << std::strerror(connection.error);
    // The wait's bound is not left on the connection: a send that waits is not cut short by it.
    timeval limit{1, 0};
    socklen_t size = sizeof limit;
    ASSERT_EQ(::getsockopt(connection.socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 0);
    EXPECT_EQ(limit.tv_usec, 0);
}

TEST(UnixSocketTest, ThePeerOfAConnectionIsTheUserServingIt) {
    TemporaryFolder folder;
    LineServer server(folder.file("s.sock"), LineServer::Mode::echo);
    const UnixSocket::Connection connection = UnixSocket::connect(folder.file("s.sock"), 1000ms);
    ASSERT_TRUE(connection.connected());
    EXPECT_EQ(UnixSocket::peerUserId(connection.socket.get()), ::getuid());

    const UniqueFd notASocket(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(UnixSocket::peerUserId(notASocket.get()), std::nullopt);
}

} // namespace
} // namespace quorvel::platform
