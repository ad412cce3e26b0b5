#pragma once

#include "MCP/JsonRpc/Message.h"
#include "MCP/Transport/Transport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::mcp {

/// The replies of one batch, sent together as one array once every element is settled. Each is kept encoded;
/// one that would take the replies held past `limit` bytes, or that the transport's bound on them
/// (`BatchAnswerBound`) will not hold, is replaced by an internal error. Thread-safe.
class ServerBatch {
public:
    ServerBatch(std::size_t count, std::uint64_t delivery, std::size_t limit,
                std::shared_ptr<Transport> transport);
    /// A batch that is never sent gives back what the transport held for it.
    ~ServerBatch();
    ServerBatch(const ServerBatch&) = delete;
    ServerBatch& operator=(const ServerBatch&) = delete;

    /// Records the reply of element `index`; after the last element, the array to send, if any. An element
    /// settles once: a later reply for it is ignored. `own` is set to the bytes of the element's own reply as
    /// it was made, whether it is kept or replaced.
    std::optional<OutgoingMessage> settle(std::size_t index, std::optional<Message> reply, std::size_t& own);
    /// The array was sent (or could not be): what the transport held for it goes back.
    void sent();
    /// Whether a member's reply, grown to `grown` bytes as it is made, would still be kept: none when it
    /// would, else the error it will be replaced by.
    std::optional<std::string> refusesGrowth(std::size_t grown);

    /// The ids a reply answers: its request's, when it has one.
    static std::vector<RequestId> answeredRequests(const Message& message);

private:
    /// The error that replaces a reply the batch cannot keep.
    std::string tooLarge() const;

    std::mutex mutex_;
    std::vector<std::optional<std::string>> replies_;
    std::vector<std::vector<RequestId>> ids_;
    std::vector<bool> settled_;
    std::size_t remaining_;
    const std::uint64_t delivery_;
    const std::size_t limit_;
    // Keeps the bound alive.
    const std::shared_ptr<Transport> transport_;
    BatchAnswerBound* const bound_;
    std::size_t held_ = 0;
    /// Bytes the transport agreed to hold for replies kept, and for the array made of them.
    std::size_t taken_ = 0;
    std::size_t takenForArray_ = 0;
};

} // namespace quorvel::mcp
