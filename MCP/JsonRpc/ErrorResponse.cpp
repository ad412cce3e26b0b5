/*
 * Flattens an error into a reply: the id is moved in, the error's fields are copied.
 */
#include "MCP/JsonRpc/ErrorResponse.h"

namespace quorvel::mcp {

ErrorResponse ErrorResponse::fromError(std::optional<RequestId> id, const MCPError& error) {
    return ErrorResponse{std::move(id), error.code(), error.message(), error.data()};
}

} // namespace quorvel::mcp
