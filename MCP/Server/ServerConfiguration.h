// How a server runs its requests: strict about initialize or not, on which executor, and its batch bound.
#pragma once

#include "MCP/Server/Executor.h"

#include <cstddef>
#include <memory>

namespace quorvel::mcp {

struct ServerConfiguration {
    /// When true, requests other than "initialize" and "ping" are refused until initialize succeeded.
    bool strict = false;
    /// Where request handlers run; null means the process-wide pool (ThreadPoolExecutor::shared()).
    std::shared_ptr<Executor> executor;
    /// The most bytes a batch's answers may hold together while the batch waits for its last answer; an
    /// element answered past it is answered with an internal error instead, so that a batch cannot hold more.
    std::size_t batchAnswerBytes = 16 * 1024 * 1024;

    bool operator==(const ServerConfiguration&) const = default;
};

} // namespace quorvel::mcp
