#include "MCP/Transport/LineFramer.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/JsonRpc/MessageCodec.h"

namespace quorvel::mcp {

LineFramer::LineFramer(std::size_t lineLimit)
    : lineLimit_(lineLimit) {}

bool LineFramer::feed(std::string_view bytes, const LineHandler& onLine) {
    if (overflowed_) {
        return false;
    }
    auto newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
        if (bytes.size() > lineLimit_ - pending_.size()) {
            return overflow();
        }
        pending_.append(bytes);
        return true;
    }
    std::size_t lineStart = 0;
    if (!pending_.empty()) {
        // The line an earlier feed began ends here: the one line that is copied.
        if (newline > lineLimit_ - pending_.size()) {
            return overflow();
        }
        std::string line = std::move(pending_);
        pending_.clear();
        line.append(bytes.substr(0, newline));
        onLine(line);
        lineStart = newline + 1;
        newline = bytes.find('\n', lineStart);
    }
    // Lines wholly inside these bytes are yielded in place.
    for (; newline != std::string_view::npos; newline = bytes.find('\n', lineStart)) {
        const std::size_t length = newline - lineStart;
        if (length > lineLimit_) {
            return overflow();
        }
        if (length > 0) {
            onLine(bytes.substr(lineStart, length));
        }
        lineStart = newline + 1;
    }
    if (bytes.size() - lineStart > lineLimit_) {
        return overflow();
    }
    pending_.assign(bytes.substr(lineStart));
    return true;
}

bool LineFramer::overflow() {
    overflowed_ = true;
    pending_ = std::string();
    return false;
}

std::string LineFramer::overflowReply(std::size_t lineLimit) {
    return MessageCodec::encode(Message(ErrorResponse::fromError(
        std::nullopt, MCPError::invalidRequest("Invalid Request: a message longer than " +
                                               std::to_string(lineLimit) + " bytes"))));
}

} // namespace quorvel::mcp
