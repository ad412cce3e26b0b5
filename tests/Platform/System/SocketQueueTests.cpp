// What a connected socket still holds for its peer, a listener's queue, and a listener that accepts first who
// sent some.
#include "Platform/System/SocketQueue.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

// A TCP socket listening on a free port of the loopback address, with `flags` (SOCK_NONBLOCK, say); `address`
// is where it listens.
int loopbackListener(sockaddr_in& address, int flags = 0) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 8), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return listener;
}

// A connected pair of TCP sockets on the loopback address, the writer's side not blocking.
struct LoopbackPair {
    LoopbackPair() {
        sockaddr_in address{};
        const int listener = loopbackListener(address);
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

TEST(SocketQueueTest, AListenerHeldBackUntilDataAcceptsFirstTheConnectionsThatSentSome) {
    sockaddr_in address{};
    const int listener = loopbackListener(address, SOCK_NONBLOCK);
    // Far longer than the test: a silent connection is not accepted meanwhile.
    ASSERT_TRUE(holdBackUntilData(listener, std::chrono::seconds(60)));
    const auto connect = [&] {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return client;
    };
    const int silent = connect();
    const int speaking = connect();
    ASSERT_EQ(::send(speaking, "GET", 3, MSG_NOSIGNAL), 3);
    int accepted = -1;
    ASSERT_TRUE(testing::eventually([&] {
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted >= 0;
    }));
    char first[3];
    EXPECT_EQ(::recv(accepted, first, sizeof first, MSG_DONTWAIT), 3)
        << "the one that spoke, though it came second";
    EXPECT_LT(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0) << "the silent one waits in the kernel";
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    for (const int descriptor : {accepted, silent, speaking, listener}) {
        ::close(descriptor);
    }
}

TEST(SocketQueueTest, AListenersQueueCountsTheConnectionsNotAcceptedYetAgainstItsBacklog) {
    sockaddr_in address{};
    const int listener = loopbackListener(address);
    ASSERT_TRUE(acceptQueue(listener).has_value());
    EXPECT_EQ(acceptQueue(listener)->queued, 0u);
    EXPECT_EQ(acceptQueue(listener)->room, 8u) << "the backlog it listens with";
    int clients[3];
    for (int& client : clients) {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    EXPECT_TRUE(testing::eventually([&] { return acceptQueue(listener)->queued == 3; }));
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_EQ(acceptQueue(listener)->queued, 2u);
    // A connected socket is no listener.
    EXPECT_FALSE(acceptQueue(accepted).has_value());
    ::close(accepted);
    for (const int client : clients) {
        ::close(client);
    }
    ::close(listener);
}

TEST(SocketQueueTest, ADescriptorThatIsNoSocketTellsNothing) {
    EXPECT_FALSE(unacknowledgedBytes(-1).has_value());
    EXPECT_FALSE(acceptQueue(-1).has_value());
    EXPECT_FALSE(holdBackUntilData(-1, std::chrono::seconds(1)));
    EXPECT_EQ(sendParts(-1, "a", "b"), -EBADF);
    char byte = 0;
    EXPECT_EQ(readSome(-1, &byte, 1), -EBADF);
    EXPECT_FALSE(sendNow(-1, "a"));
}

// Both parts go out in order; a full socket takes none now and says so with 0, not an error; a socket whose
// peer left fails with its errno; the reader sees the bytes, then nothing waiting, then the end.
TEST(SocketQueueTest, PartsAreSentInOrderWithoutWaitingAndReadBackUntilTheEnd) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const int writer = pair[0];
    const int reader = pair[1];
    EXPECT_EQ(sendParts(writer, "{\"id\":1}", "\n"), 9);
    EXPECT_EQ(sendParts(writer, "two", ""), 3);
    EXPECT_FALSE(hungUp(writer));
    // A Unix socket tells the memory its unread bytes take, at least the bytes themselves.
    EXPECT_GE(unacknowledgedBytes(writer).value_or(0), 12u);
    char buffer[64] = {};
    ASSERT_EQ(readSome(reader, buffer, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer, 12), "{\"id\":1}\ntwo");
    EXPECT_EQ(readSome(reader, buffer, sizeof buffer), -EAGAIN);

    const std::string chunk(64 * 1024, 'q');
    long taken = 1;
    while (taken > 0) {
        taken = sendParts(writer, chunk, chunk);
    }
    EXPECT_EQ(taken, 0) << "a full socket takes nothing now";
    EXPECT_FALSE(sendNow(writer, "bye"));

    ::close(reader);
    EXPECT_TRUE(hungUp(writer));
    EXPECT_EQ(sendParts(writer, "late", ""), -EPIPE);
    ::close(writer);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(sendNow(pair[0], "last"));
    ::close(pair[0]);
    EXPECT_EQ(readSome(pair[1], buffer, sizeof buffer), 4);
    EXPECT_EQ(readSome(pair[1], buffer, sizeof buffer), 0) << "the end of input";
    ::close(pair[1]);
}

} // namespace
} // namespace quorvel::platform
