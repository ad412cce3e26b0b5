#pragma once

#include "Platform/System/UniqueFd.h"
#include "QuorvelCore/Bridge/PipeChannel.h"
#include "QuorvelPipe/DescriptorIO.h"

#include <mutex>

namespace quorvel {

/// The bridge's connection to the application over a connected Unix-domain stream socket.
///
/// `close` shuts the socket down in both directions, which wakes a `read` or `write` blocked on another
/// thread; the descriptor itself is closed once, by the destructor, when no thread can still use it, so it
/// can never be reused for another file while a call is in flight. The peer's process is read once, as the
/// channel is made.
class SocketPipeChannel final : public PipeChannel {
public:
    explicit SocketPipeChannel(platform::UniqueFd socket);

    std::optional<std::string_view> read(double seconds) override;
    bool write(std::string_view block) override;
    void closeWrite() override;
    void close() override;
    std::optional<int> peerProcess() const override { return peer_; }
    std::optional<bool> accepted() const override;

    int descriptor() const { return socket_.get(); }

private:
    const platform::UniqueFd socket_;
    const std::optional<int> peer_;
    DescriptorIO::ChunkBuffer buffer_; // what `read` gives, reused by the next read
    std::mutex lock_;                  // guards `closed_` and the shutdowns
    bool closed_ = false;
};

} // namespace quorvel
