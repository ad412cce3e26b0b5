/*
 * Carries newline-framed messages over a connected stream socket, reading on a detached thread and
 * writing on the caller's. Each side has its own descriptor for the same socket: connect() hands
 * the duplicate to the reader, sendLine() writes through the original. stateMutex_ guards the
 * started and closed flags; writeMutex_ covers a whole write and, where both are held, is taken
 * first. disconnect() sets the closed flag, then shuts the socket down, then closes descriptors,
 * and the send path relies on that order.
 */
#include "QuorvelApp/Socket/UDSTransport.h"

#include "MCP/JsonRpc/MCPError.h"
#include "Platform/Threads/ThreadName.h"

#include <cerrno>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvel {

/// What the reader thread owns: its descriptor and the sink. It outlives the transport when it must.
struct UDSTransport::Reader {
    int fd;
    std::shared_ptr<mcp::TransportSink> sink;

    void run() {
        platform::setCurrentThreadName("quorvel.uds-reader");
        constexpr std::size_t blockSize = 65536;
        std::string pending;
        std::string block(blockSize, '\0');
        for (;;) {
            ssize_t n = ::read(fd, block.data(), blockSize);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            // What was already pending holds no newline, so only the new bytes are searched. If
            // "ab\ncd" arrives, "ab" is delivered and "cd" stays; when "e\n" follows, the search
            // starts at 2, finds the newline at 3 and delivers "cde".
            const std::size_t scanFrom = pending.size();
            pending.append(block.data(), static_cast<std::size_t>(n));
            std::size_t lineStart = 0;
            for (std::size_t at = pending.find('\n', scanFrom); at != std::string::npos;
                 at = pending.find('\n', at + 1)) {
                if (at > lineStart) {
                    sink->receive(pending.substr(lineStart, at - lineStart));
                }
                lineStart = at + 1;
            }
            pending.erase(0, lineStart);
        }
        ::close(fd);
        sink->closed();
        // The transport's reader_ can keep this object alive after the thread ends, so the sink is
        // let go here and not with the transport.
        sink.reset();
    }
};

UDSTransport::UDSTransport(int fd, Logger logger) : logger_(std::move(logger)), fd_(fd), readerFD_(::dup(fd)) {
    if (readerFD_ < 0) {
        dupErrno_ = errno;
    }
}

UDSTransport::~UDSTransport() { disconnect(); }

void UDSTransport::connect(std::shared_ptr<mcp::TransportSink> sink) {
    {
        std::lock_guard lock(stateMutex_);
        if (started_) {
            return;
        }
        started_ = true;
        if (readerFD_ < 0) {
            throw mcp::MCPError::internalError("dup failed: errno " + std::to_string(dupErrno_));
        }
        if (!closed_) {
            reader_ = std::make_shared<Reader>(Reader{readerFD_, std::move(sink)});
            std::thread([reader = reader_] { reader->run(); }).detach();
            return;
        }
    }
    // Disconnected before it ever started: the reader's descriptor was closed already. The sink is told
    // outside the lock.
    sink->closed();
}

void UDSTransport::send(const mcp::OutgoingMessage& message) { sendLine(message.text); }

void UDSTransport::sendLine(std::string text) {
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    std::lock_guard writeLock(writeMutex_);
    {
        // Checked while writeMutex_ is held: disconnect() sets closed_ before it waits for that
        // mutex to close fd_, so a send that passes here has an open descriptor for its whole
        // loop.
        std::lock_guard lock(stateMutex_);
        if (closed_) {
            throw mcp::MCPError::internalError("transport closed");
        }
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw mcp::MCPError::internalError("socket write failed: errno " + std::to_string(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void UDSTransport::disconnect() {
    bool readerStarted;
    {
        std::lock_guard lock(stateMutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        // Read under the same lock connect() starts the reader under, so readerFD_ has one closer:
        // the reader when its loop ends, or this call when none was started.
        readerStarted = reader_ != nullptr;
    }
    // Wakes a reader blocked in read() and a writer blocked in send(); the descriptor is closed only once no
    // send can still be using it.
    ::shutdown(fd_, SHUT_RDWR);
    {
        std::lock_guard writeLock(writeMutex_);
        ::close(fd_);
    }
    if (!readerStarted && readerFD_ >= 0) {
        ::close(readerFD_);
    }
}

} // namespace quorvel
