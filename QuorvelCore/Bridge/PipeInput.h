#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

/// What one read of the bridge's standard input gave.
struct PipeInput {
    enum class Kind {
        /// A non-empty block of bytes, in `block`.
        bytes,
        /// Reading failed; the reason is in `reason`.
        failed,
        /// The input reached its end.
        end,
        /// The bridge stopped reading (`PipeEnvironment::stopInput`).
        stopped,
    };

    Kind kind = Kind::end;
    /// The bytes read, in a buffer of the reader's that the next read reuses.
    std::string_view block;
    std::string reason;

    static PipeInput ofBytes(std::string_view block) { return {Kind::bytes, block, {}}; }
    static PipeInput failure(std::string reason) { return {Kind::failed, {}, std::move(reason)}; }
    static PipeInput ended() { return {Kind::end, {}, {}}; }
    static PipeInput stopped() { return {Kind::stopped, {}, {}}; }

    bool operator==(const PipeInput&) const = default;
};

} // namespace quorvel
