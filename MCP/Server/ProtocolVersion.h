#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::mcp {

/// The MCP protocol revisions the server speaks.
class ProtocolVersion {
public:
    /// Newest first: "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05".
    static const std::vector<std::string>& supported();
    static const std::string& latest();
    static bool isSupported(std::string_view version);
    /// The client's version when the server speaks it, else the newest the server speaks.
    static std::string negotiate(std::string_view requested);
    /// Whether `version` lets a client send JSON-RPC batches: "2025-06-18" removed them.
    static bool allowsBatches(std::string_view version);
};

} // namespace quorvel::mcp
