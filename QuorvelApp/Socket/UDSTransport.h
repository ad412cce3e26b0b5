#pragma once

#include "MCP/Transport/Transport.h"
#include "QuorvelCore/Support/Logger.h"

#include <memory>
#include <mutex>

namespace quorvel {

/// The MCP transport over one accepted Unix-domain connection, framed by newlines: every non-empty line that
/// arrives is one message, every message sent leaves as one line. The reader thread owns a duplicate of the
/// descriptor; the writing side is guarded so a message never interleaves with another.
class UDSTransport final : public mcp::Transport {
public:
    /// Takes ownership of `fd` (a connected stream socket).
    UDSTransport(int fd, Logger logger);
    ~UDSTransport() override;

    const Logger& logger() const { return logger_; }

    /// Starts the reader thread (once). Fails with "dup failed: errno N" when the descriptor could not be
    /// duplicated at creation.
    void connect(std::shared_ptr<mcp::TransportSink> sink) override;
    /// Writes the message and one newline (unless it ends in one). Fails with "transport closed" after
    /// disconnect(), and with "socket write failed: errno N" when the peer is gone.
    void send(const mcp::OutgoingMessage& message) override;
    /// Shuts the connection down and closes it (once); the reader sees end of input and ends.
    void disconnect() override;

    /// Writes `text` as a line; the core of send().
    void sendLine(std::string text);

private:
    struct Reader;

    Logger logger_;
    int fd_;
    int readerFD_;
    int dupErrno_ = 0;

    std::mutex stateMutex_;
    bool started_ = false;
    bool closed_ = false;
    std::shared_ptr<Reader> reader_;

    std::mutex writeMutex_; // held for the whole of one message's writes
};

} // namespace quorvel
