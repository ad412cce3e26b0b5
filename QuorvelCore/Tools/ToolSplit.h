#pragma once

#include <cstdint>

namespace quorvel {

/// An app's tools: how many, how many only read, how many write.
struct ToolSplit {
    std::int64_t total = 0;
    std::int64_t reads = 0;
    /// `total` - `reads`: every tool not marked read-only.
    std::int64_t writes = 0;

    bool operator==(const ToolSplit&) const = default;
};

} // namespace quorvel
