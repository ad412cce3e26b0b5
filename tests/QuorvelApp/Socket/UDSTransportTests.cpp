/*
 * Sets up connected Unix socket pairs, hands one end to a UDSTransport and plays the peer on the
 * other with raw writes, reads and shutdowns. Bytes written by the peer come back as
 * newline-framed messages in a RecordingSink, and text given to send is read off the peer. The
 * tests keep the raw descriptor number beside the transport, so they can ask the kernel how much
 * input is unread and which descriptors still refer to a socket. A reader apart from the test
 * thread delivers the messages, so the final checks on a sink follow a wait for its messages or
 * its close.
 */
#include "QuorvelApp/Socket/UDSTransport.h"

#include "MCP/JsonRpc/ErrorCode.h"
#include "MCP/JsonRpc/MCPError.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace quorvel {
namespace {

using namespace sockettests;

/// How many of this process's descriptors refer to the socket `inode`.
std::size_t descriptorsOn(ino_t inode) {
    // Linux shows a socket in /proc/self/fd as a link to its inode, so inode 4711 is matched as
    // "socket:[4711]". A descriptor and its duplicate share the inode and count as two.
    const std::string target = "socket:[" + std::to_string(inode) + "]";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The overload with an error code returns an empty path for an entry that has gone since
        // it was listed, which matches nothing instead of throwing.
        if (std::filesystem::read_symlink(entry.path(), error).string() == target) {
            ++count;
        }
    }
    return count;
}

// The inode stays the same across dup and outlives any one descriptor number, so a socket can
// still be looked for after its number is closed or reused.
ino_t inodeOf(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_ino;
}

/// Bytes waiting to be read on `fd`.
int pendingBytes(int fd) {
    int count = 0;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

/// A transport on one end of a connected pair; the test plays the peer on the other end.
class UDSTransportTest : public ::testing::Test {
protected:
    UDSTransportTest() {
        int pair[2];
        // gtest's ASSERT macros return a value expression and so cannot be used in a constructor;
        // a failed pair throws instead.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        transportFD = pair[0];
        peer = pair[1];
        transport = std::make_shared<UDSTransport>(transportFD, log.logger());
    }
    ~UDSTransportTest() override {
        // Only the peer's end is closed by the fixture. The transport closes transportFD itself,
        // and closing it here as well could hit another descriptor that took the number.
        transport.reset();
        if (peer >= 0) {
            ::close(peer);
        }
    }

    /// Writes each chunk as one write, each after the reader has taken the previous one.
    void writeChunks(const std::vector<std::string>& chunks) {
        for (const std::string& chunk : chunks) {
            writeAll(peer, chunk);
            ASSERT_TRUE(eventually([&] { return pendingBytes(transportFD) == 0; }));
        }
    }

    /// The text `send` throws, or "(no error)".
    std::string sendError(const std::string& text) {
        // The code of an MCPError is checked here for each caller; an exception of another type
        // passes through and fails the test.
        try {
            transport->send(mcp::OutgoingMessage{text, {}});
        } catch (const mcp::MCPError& error) {
            EXPECT_EQ(error.code(), static_cast<int>(mcp::ErrorCode::internalError));
            return error.what();
        }
        return "(no error)";
    }

    // Declared before the transport, so it is destroyed after the fixture's reference to the
    // transport that holds its logger.
    testing::LogCapture log;
    int transportFD = -1;
    int peer = -1;
    std::shared_ptr<UDSTransport> transport;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(UDSTransportTest, FramesMessagesByNewlineWhateverTheReadsBring) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"two messages in one read", {"{\"id\":1}\n{\"id\":2}\n"}, {"{\"id\":1}", "{\"id\":2}"}},
        {"one message over three reads",
         {"{\"jsonrpc\"", ":\"2.0\",\"method\"", ":\"ping\",\"id\":7}\n"},
         {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":7}"}},
        {"empty lines deliver nothing", {"\n\n{\"a\":1}\n\n\n{\"b\":2}\n\n"}, {"{\"a\":1}", "{\"b\":2}"}},
        {"a carriage return stays", {"{\"a\":1}\r\n"}, {"{\"a\":1}\r"}},
        {"a line ends in a later read", {"x\ny", "z\n"}, {"x", "yz"}},
        {"a last line without newline is dropped", {"kept\n", "{\"dropped\":true}"}, {"kept"}},
        {"only a newline", {"\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own pair, transport and sink, so the unfinished line of one case
        // cannot run into the next.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto caseTransport = std::make_shared<UDSTransport>(pair[0], log.logger());
        auto caseSink = std::make_shared<RecordingSink>();
        caseTransport->connect(caseSink);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            writeAll(pair[1], c.chunks[i]);
            // No unread bytes means that the reader took this chunk, so the next write comes in a
            // later read: "x\ny" and then "z\n" must give "x" and "yz", with the y kept between
            // reads.
            ASSERT_TRUE(eventually([&] { return pendingBytes(pair[0]) == 0; }));
            // Of these cases only the one over three reads gets here, for its first two chunks; no
            // newline has come by then, so the sink must still be empty.
            if (i + 1 < c.chunks.size() && c.chunks[i].find('\n') == std::string::npos) {
                EXPECT_TRUE(caseSink->messages().empty()) << "delivered before its newline";
            }
        }
        ::shutdown(pair[1], SHUT_WR);
        // Shutting the write side lets the reader take the last bytes and then find the end of
        // input, where an unfinished line is dropped.
        ASSERT_TRUE(caseSink->waitForClosed());
        EXPECT_EQ(caseSink->messages(), c.messages);
        EXPECT_EQ(caseSink->closedCount(), 1);
        caseTransport->disconnect();
        ::close(pair[1]);
    }
}

TEST_F(UDSTransportTest, ALineHasNoLengthLimit) {
    transport->connect(sink);
    const std::string line(200000, 'x');
    // The short message behind the long one shows that framing goes on right after the newline:
    // 200000 times x, then {"next":1}, as two messages.
    writeAll(peer, line + "\n{\"next\":1}\n");
    ASSERT_TRUE(sink->waitForMessages(2));
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{line, "{\"next\":1}"}));
}

TEST_F(UDSTransportTest, SendWritesExactlyOneLine) {
    struct Case {
        std::string message;
        std::string written;
    };
    // A newline is added only to text that does not end in one. An inner newline is left as it is,
    // so "a\nb" goes out as two lines.
    const Case cases[] = {
        {"{\"id\":1}", "{\"id\":1}\n"},
        {"{\"id\":2}\n", "{\"id\":2}\n"},
        {"", "\n"},
        {"a\nb", "a\nb\n"},
    };
    transport->connect(sink);
    for (const Case& c : cases) {
        transport->send(mcp::OutgoingMessage{c.message, {}});
        EXPECT_EQ(readBytes(peer, c.written.size()), c.written) << c.message;
        // readBytes stops at the expected length, so a surplus newline would show only as a byte
        // still waiting.
        EXPECT_EQ(pendingBytes(peer), 0) << c.message;
    }
}

TEST_F(UDSTransportTest, ALargeMessageLeavesWhole) {
    transport->connect(sink);
    const std::string message(300000, 'm');
    // The socket's buffer may not take all 300001 bytes; send would then block until the peer
    // reads, so one thread doing both could wait for ever.
    std::thread sender([&] { transport->send(mcp::OutgoingMessage{message, {}}); });
    const std::string written = readBytes(peer, message.size() + 1);
    sender.join();
    EXPECT_EQ(written, message + "\n");
}

TEST_F(UDSTransportTest, SendAfterDisconnectFailsAsClosed) {
    transport->connect(sink);
    transport->disconnect();
    EXPECT_EQ(sendError("{\"id\":1}"), "transport closed");
    // Empty text would go out as a lone newline, so it has to be refused too.
    EXPECT_EQ(sendError(""), "transport closed");
}

TEST_F(UDSTransportTest, SendToAGonePeerFailsWithTheErrorNumberAndNoSignal) {
    transport->connect(sink);
    ::close(peer);
    // Keeps the fixture's destructor from closing the same number again.
    peer = -1;
    // SIGPIPE keeps its default action in this process: a send without MSG_NOSIGNAL would end the test.
    EXPECT_EQ(sendError("{\"id\":1}"), "socket write failed: errno " + std::to_string(EPIPE));
    ASSERT_TRUE(sink->waitForClosed());
}

TEST_F(UDSTransportTest, DisconnectWakesTheReaderAndEndsThePeersStream) {
    transport->connect(sink);
    writeAll(peer, "{\"id\":1}\n");
    // The message shows that the reader is running, so the disconnect has to end a live reader and
    // not one yet to start.
    ASSERT_TRUE(sink->waitForMessages(1));
    transport->disconnect();
    ASSERT_TRUE(sink->waitForClosed());
    EXPECT_TRUE(seesEndWithoutData(peer));
    EXPECT_EQ(sink->closedCount(), 1);
}

TEST_F(UDSTransportTest, ConnectingTwiceStartsOneReader) {
    transport->connect(sink);
    // Two readers would share out the input and each report the end, which the exact messages and
    // the single close rule out.
    transport->connect(sink);
    writeAll(peer, "{\"id\":1}\n{\"id\":2}\n");
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(sink->waitForClosed());
    transport->disconnect();
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{"{\"id\":1}", "{\"id\":2}"}));
    EXPECT_EQ(sink->closedCount(), 1);
}

TEST(UDSTransport, EveryDescriptorIsClosedExactlyOnce) {
    testing::LogCapture log;
    for (const bool connectFirst : {true, false}) {
        SCOPED_TRACE(connectFirst ? "connected" : "never connected");
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // Taken while pair[0] is surely open; once the transport has closed it, the number says
        // nothing about this socket.
        const ino_t inode = inodeOf(pair[0]);
        auto sink = std::make_shared<RecordingSink>();
        {
            auto transport = std::make_shared<UDSTransport>(pair[0], log.logger());
            EXPECT_EQ(descriptorsOn(inode), 2u) << "the descriptor and the reader's duplicate";
            if (connectFirst) {
                transport->connect(sink);
            }
            transport->disconnect();
            // A connect after the end starts nothing and reports the end at once.
            transport->connect(sink);
            ASSERT_TRUE(sink->waitForClosed());
            // Descriptors opened now take the numbers the transport gave back; a second close would hit them.
            const int stand1 = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            const int stand2 = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            transport->disconnect();
            transport.reset();
            // F_GETFD fails on a closed descriptor, so -1 here would mean that the second
            // disconnect or the destructor closed a number no longer the transport's.
            EXPECT_NE(::fcntl(stand1, F_GETFD), -1);
            EXPECT_NE(::fcntl(stand2, F_GETFD), -1);
            ::close(stand1);
            ::close(stand2);
        }
        // When connected first, the late connect must not report the end again; when never
        // connected, that connect is the only one to report it.
        EXPECT_EQ(sink->closedCount(), 1);
        EXPECT_EQ(descriptorsOn(inode), 0u) << "a descriptor of the transport was left open";
        EXPECT_TRUE(seesEndWithoutData(pair[1]));
        ::close(pair[1]);
    }
}

TEST(UDSTransport, AFailedDuplicationFailsConnect) {
    testing::LogCapture log;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::shared_ptr<UDSTransport> transport;
    {
        DescriptorExhaustion exhaustion;
        ASSERT_TRUE(exhaustion.exhausted());
        // The constructor does not throw when its dup fails. The error number is kept for connect,
        // which reports EMFILE although descriptors are free again by then.
        transport = std::make_shared<UDSTransport>(pair[0], log.logger());
    }
    auto sink = std::make_shared<RecordingSink>();
    try {
        transport->connect(sink);
        FAIL() << "connect succeeded without a reader descriptor";
    } catch (const mcp::MCPError& error) {
        EXPECT_STREQ(error.what(), ("dup failed: errno " + std::to_string(EMFILE)).c_str());
    }
    transport->disconnect();
    // Even without a reader the transport still owns pair[0], and disconnect has to end the
    // stream.
    EXPECT_TRUE(seesEndWithoutData(pair[1]));
    ::close(pair[1]);
}

} // namespace
} // namespace quorvel
