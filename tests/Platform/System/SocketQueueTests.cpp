#include "Platform/System/SocketQueue.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {
namespace {

// A connected pair of TCP sockets on the loopback address, the writer's side not blocking.
struct LoopbackPair {
    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackPair() {
        ::close(writer);
        ::close(reader);
    }
    int writer = -1;
    int reader = -1;
};

TEST(SocketQueueTest, WhatThePeerHasNotTakenIsHeldUntilItReadsIt) {
    LoopbackPair pair;
    EXPECT_EQ(unacknowledgedBytes(pair.writer), 0u);
    // Written until the system takes no more: the reader reads nothing, so most of it waits on this side.
    const std::string chunk(64 * 1024, 'q');
    std::size_t written = 0;
    for (;;) {
        const ssize_t n = ::send(pair.writer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const std::optional<std::size_t> held = unacknowledgedBytes(pair.writer);
    ASSERT_TRUE(held.has_value());
    EXPECT_GT(*held, 0u);
    EXPECT_LE(*held, written);
    // Once the reader took all, nothing is held.
    std::size_t read = 0;
    char buffer[64 * 1024];
    EXPECT_TRUE(testing::eventually([&] {
        const ssize_t n = ::recv(pair.reader, buffer, sizeof buffer, MSG_DONTWAIT);
        read += n > 0 ? static_cast<std::size_t>(n) : 0;
        return read == written && unacknowledgedBytes(pair.writer) == 0u;
    })) << read
        << " of " << written << " bytes read";
}

TEST(SocketQueueTest, QuietIsCountedFromTheConnectionUntilThePeerSendsAgain) {
    LoopbackPair pair;
    // Nothing came yet: the quiet grows from the connection on (waiting at least the span asserted).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::optional<std::chrono::milliseconds> before = quietFor(pair.reader);
    ASSERT_TRUE(before.has_value());
    EXPECT_GE(*before, std::chrono::milliseconds(100));
    // A byte from the peer starts it again.
    ASSERT_EQ(::send(pair.writer, "q", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(testing::eventually([&] {
        const std::optional<std::chrono::milliseconds> now = quietFor(pair.reader);
        return now && *now < *before;
    }));
}

TEST(SocketQueueTest, ADescriptorThatIsNoSocketTellsNothing) {
    EXPECT_FALSE(unacknowledgedBytes(-1).has_value());
    EXPECT_FALSE(quietFor(-1).has_value());
}

} // namespace
} // namespace quorvel::platform
