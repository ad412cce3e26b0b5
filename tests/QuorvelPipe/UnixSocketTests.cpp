// Connecting to Unix-domain sockets as the bridge does: with a time limit, and knowing who serves them.

#include "LineServer.h"
#include "Platform/System/UnixSocket.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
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
        // A full backlog is refused at once; the limit is only a guard against a connect that waits.
        const UnixSocket::Connection connection = UnixSocket::connect(c.path, 20000ms);
        EXPECT_FALSE(connection.connected()) << c.path;
        EXPECT_EQ(connection.error, c.error) << c.path << ": " << std::strerror(connection.error);
        EXPECT_EQ(connection.nobodyAnswers(), c.nobody) << c.path;
    }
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
