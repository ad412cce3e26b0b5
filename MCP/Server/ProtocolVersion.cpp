#include "MCP/Server/ProtocolVersion.h"

#include <algorithm>

namespace quorvel::mcp {

const std::vector<std::string>& ProtocolVersion::supported() {
    static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

const std::string& ProtocolVersion::latest() {
    return supported().front();
}

bool ProtocolVersion::isSupported(std::string_view version) {
    const auto& versions = supported();
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

std::string ProtocolVersion::negotiate(std::string_view requested) {
    return isSupported(requested) ? std::string(requested) : latest();
}

bool ProtocolVersion::allowsBatches(std::string_view version) {
    // Revisions are dates, so text order is time order.
    return version < std::string_view("2025-06-18");
}

} // namespace quorvel::mcp
