#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>

namespace quorvel::mcp {

/// What the server offers. Only the capabilities present are written, and of each only the fields present.
struct ServerCapabilities {
    struct Tools {
        std::optional<bool> listChanged;
        bool operator==(const Tools&) const = default;
    };
    struct Prompts {
        std::optional<bool> listChanged;
        bool operator==(const Prompts&) const = default;
    };
    struct Resources {
        std::optional<bool> subscribe;
        std::optional<bool> listChanged;
        bool operator==(const Resources&) const = default;
    };
    struct Logging {
        bool operator==(const Logging&) const = default;
    };
    struct Completions {
        bool operator==(const Completions&) const = default;
    };

    std::optional<Tools> tools;
    std::optional<Prompts> prompts;
    std::optional<Resources> resources;
    std::optional<Logging> logging;
    std::optional<Completions> completions;

    bool operator==(const ServerCapabilities&) const = default;

    /// The "capabilities" object; {} when nothing is offered.
    Value toValue() const;
};

} // namespace quorvel::mcp
