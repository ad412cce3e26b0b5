/*
 * Maps a raw integer to a standard error code by comparing it with each enumerator's own number.
 */
#include "MCP/JsonRpc/ErrorCode.h"

namespace quorvel::mcp {

std::optional<ErrorCode> errorCodeFromRawValue(int raw) {
    switch (raw) {
    // `rawValue` is constexpr, so it can form case labels; an enumerator without a case here would
    // come back as nullopt.
    case rawValue(ErrorCode::parseError):
        return ErrorCode::parseError;
    case rawValue(ErrorCode::invalidRequest):
        return ErrorCode::invalidRequest;
    case rawValue(ErrorCode::methodNotFound):
        return ErrorCode::methodNotFound;
    case rawValue(ErrorCode::invalidParams):
        return ErrorCode::invalidParams;
    case rawValue(ErrorCode::internalError):
        return ErrorCode::internalError;
    default:
        return std::nullopt;
    }
}

} // namespace quorvel::mcp
