#pragma once

#include <string>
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
    };

    Kind kind = Kind::end;
    std::string block;
    std::string reason;

    static PipeInput ofBytes(std::string block) { return {Kind::bytes, std::move(block), {}}; }
    static PipeInput failure(std::string reason) { return {Kind::failed, {}, std::move(reason)}; }
    static PipeInput ended() { return {Kind::end, {}, {}}; }

    bool operator==(const PipeInput&) const = default;
};

} // namespace quorvel
