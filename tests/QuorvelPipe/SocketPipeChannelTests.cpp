/*
 * Exercises a SocketPipeChannel over a connected socket pair, so no path or listener is involved.
 * The tests tell three read outcomes apart: bytes, an empty block for the end of the stream, and
 * no value when the time limit passes first. Where both ends have to move at once, one side runs
 * through std::async while the test thread drives the other.
 */
#include "QuorvelPipe/SocketPipeChannel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

/// A channel on one end of a socket pair; the test plays the application on the other end.
class SocketPipeChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        channelEnd = ends[0];
        peer = ends[1];
        channel = std::make_unique<SocketPipeChannel>(platform::UniqueFd(channelEnd));
    }
    void TearDown() override {
        // The end is -1 when SetUp could not make the pair or when a test has already closed it.
        if (peer >= 0) {
            ::close(peer);
        }
    }

    // Gathers bytes until at least `count` have come, since a stream may deliver one write in
    // several pieces. It gives fewer at the end or on an error, and the caller's comparison then
    // shows the shortage.
    std::string readPeer(std::size_t count) {
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < count) {
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    // F_GETFD changes nothing and fails for a number that is not an open descriptor.
    static bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

    /// A read without a limit; "(nothing)" should it give nothing.
    std::string_view read() { return channel->read(PipeChannel::forever).value_or("(nothing)"); }

    // The channel owns this descriptor through its UniqueFd; the number is kept here just to ask
    // whether it is still open.
    int channelEnd = -1;
    int peer = -1;
    std::unique_ptr<SocketPipeChannel> channel;
};

TEST_F(SocketPipeChannelTest, CarriesBytesBothWaysAndReportsTheEnd) {
    ASSERT_TRUE(channel->write("{\"id\":1}\n"));
    EXPECT_EQ(readPeer(9), "{\"id\":1}\n");
    ASSERT_EQ(::write(peer, "answer\n", 7), 7);
    EXPECT_EQ(read(), "answer\n");
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(read(), "") << "the end";
    EXPECT_TRUE(channel->write("")); // nothing to write is success at once
}

TEST_F(SocketPipeChannelTest, ReadsAtMost65536BytesAtOnceAndWritesLargeBlocksWhole) {
    const std::string big(300000, 'q');
    // The reader has to run alongside the write: a block that outgrows the socket's buffer cannot
    // go out whole until the other end takes bytes away.
    auto reader = std::async(std::launch::async, [&] { return readPeer(big.size()); });
    ASSERT_TRUE(channel->write(big));
    EXPECT_EQ(reader.get(), big);

    auto writer = std::async(std::launch::async, [&] {
        const std::string block(100000, 'r');
        return ::send(peer, block.data(), block.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(block.size());
    });
    std::size_t total = 0;
    // How the 100000 bytes are split is left open, but at 65536 a block it takes two reads or
    // more. An empty block would mean the end and would never raise the total, so it stops the
    // test.
    while (total < 100000) {
        const std::string_view block = read();
        ASSERT_FALSE(block.empty());
        EXPECT_LE(block.size(), 65536u);
        total += block.size();
    }
    EXPECT_TRUE(writer.get());
}

TEST_F(SocketPipeChannelTest, AReadWithALimitGivesNothingOnceItPassesAndTheBytesThatComeWithinIt) {
    EXPECT_EQ(channel->read(0), std::nullopt) << "nothing there yet";
    EXPECT_EQ(channel->read(0.05), std::nullopt) << "nothing came within the limit";
    auto writer = std::async(std::launch::async, [&] { return ::write(peer, "late\n", 5); });
    EXPECT_EQ(channel->read(20).value_or("(nothing)"), "late\n");
    EXPECT_EQ(writer.get(), 5);
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(channel->read(0).value_or("(nothing)"), "") << "the end comes at once";
    // The other end of a socket pair made here is this process.
    EXPECT_EQ(channel->peerProcess(), static_cast<int>(::getpid()));
}

TEST_F(SocketPipeChannelTest, CloseWriteIsAHalfClose) {
    channel->closeWrite();
    char byte = 0;
    EXPECT_EQ(::read(peer, &byte, 1), 0) << "the application sees the end of input";
    ASSERT_EQ(::write(peer, "late\n", 5), 5);
    EXPECT_EQ(read(), "late\n") << "answers still come back";
}

TEST_F(SocketPipeChannelTest, CloseWakesABlockedReaderAndTheDescriptorLivesUntilTheChannelGoes) {
    auto reader = std::async(std::launch::async, [&] { return std::string(read()); });
    // This may run before or after the reader begins to wait; the read has to give the empty end
    // in both cases.
    channel->close();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "");
    EXPECT_FALSE(channel->write("after close"));
    channel->close();
    channel->closeWrite();
    EXPECT_TRUE(isOpen(channelEnd)) << "closing must not free the number while another thread may use it";
    char byte = 0;
    EXPECT_EQ(::read(peer, &byte, 1), 0) << "the application sees the connection end";

    channel.reset();
    EXPECT_FALSE(isOpen(channelEnd));
}

TEST_F(SocketPipeChannelTest, WritingToAGoneApplicationFailsWithoutASignal) {
    // Default SIGPIPE handling, as in a process that forgot to ignore it: only MSG_NOSIGNAL keeps us alive.
    struct sigaction previous {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, &previous);
    ::close(peer);
    // Keeps TearDown from closing the same number a second time.
    peer = -1;
    // The result is held until the earlier SIGPIPE handling is back, and is judged after that.
    const bool written = channel->write("nobody reads this\n");
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_FALSE(written);
}

} // namespace
} // namespace quorvel
