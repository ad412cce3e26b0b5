// The parser's message of a text that does not parse, without nlohmann's tag.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvel {

/// nlohmann's message without its "[json.exception.kind.NNN] " tag: for a text that does not parse it names
/// the line and column ("parse error at line 1, column 5: ...").
inline std::string jsonParserMessage(const nlohmann::json::exception& error) {
    std::string_view message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

} // namespace quorvel
