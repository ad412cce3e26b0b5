#pragma once

#include "QuorvelCore/Bridge/PipeChannel.h"

#include <mutex>

namespace quorvel {

/// The bridge's connection to the application over a connected Unix-domain stream socket.
///
/// `close` shuts the socket down in both directions, which wakes a `read` or `write` blocked on another
/// thread; the descriptor itself is closed once, by the destructor, when no thread can still use it, so it
/// can never be reused for another file while a call is in flight.
class SocketPipeChannel final : public PipeChannel {
public:
    /// Takes ownership of `descriptor`.
    explicit SocketPipeChannel(int descriptor);
    ~SocketPipeChannel() override;
    SocketPipeChannel(const SocketPipeChannel&) = delete;
    SocketPipeChannel& operator=(const SocketPipeChannel&) = delete;

    std::optional<std::string> read() override;
    bool write(std::string_view block) override;
    void closeWrite() override;
    void close() override;

    int descriptor() const { return descriptor_; }

private:
    const int descriptor_;
    std::mutex lock_; // guards `closed_` and the shutdowns
    bool closed_ = false;
};

} // namespace quorvel
