#pragma once

#include "MCP/Server/Executor.h"

#include <memory>

namespace quorvel::mcp {

struct ServerConfiguration {
    /// When true, requests other than "initialize" and "ping" are refused until initialize succeeded.
    bool strict = false;
    /// Where request handlers run; null means the process-wide pool (ThreadPoolExecutor::shared()).
    std::shared_ptr<Executor> executor;

    bool operator==(const ServerConfiguration&) const = default;
};

} // namespace quorvel::mcp
