#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <optional>
#include <string>

namespace quorvel {

/// One MCP tool as the catalogue describes it (its input schema and handler live in the server's
/// `ToolRegistry`).
struct ToolSpec {
    std::string name;
    std::string title;
    ManagedApp app;
    bool readOnly;
    bool destructive;
    std::optional<bool> idempotent;
    std::string description;

    bool operator==(const ToolSpec&) const = default;
};

} // namespace quorvel
