// Unix-domain socket addresses and the peer's credentials.
#include "Platform/System/UnixSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

TEST(UnixSocketAddress, HoldsAPathThatFitsWithItsTerminatingNulOnly) {
    // `room` counts every byte of `sun_path`, the terminating NUL's included, and the long cases
    // are built from it so that they hold whatever the platform's size. A slash and room - 2
    // letters make room - 1 bytes and leave one for the NUL; a letter more leaves none.
    constexpr std::size_t room = sizeof(sockaddr_un{}.sun_path);
    struct Case {
        const char* name;
        std::string path;
        bool fits;
    };
    const Case cases[] = {
        {"empty: would name the abstract namespace", "", false},
        {"short", "/tmp/q/mcp.sock", true},
        {"fills the address", "/" + std::string(room - 2, 'a'), true},
        {"one byte more", "/" + std::string(room - 1, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<sockaddr_un> address = UnixSocket::address(c.path);
        ASSERT_EQ(address.has_value(), c.fits);
        if (address) {
            EXPECT_EQ(address->sun_family, AF_UNIX);
            // The length is bounded by `room`, so the comparison stays inside the array even if no
            // NUL was written.
            EXPECT_EQ(std::string(address->sun_path, strnlen(address->sun_path, room)), c.path);
        }
    }
}

TEST(UnixSocketPeerCredentials, NameThisProcessAcrossASocketPairAndNothingForAPipe) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto peer = UnixSocket::peerCredentials(pair[0]);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->pid, ::getpid());
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A pipe is not a socket, so the answer must be empty, not a zeroed uid, which would read as
    // root.
    EXPECT_FALSE(UnixSocket::peerCredentials(pipeEnds[0]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
} // namespace quorvel::platform
