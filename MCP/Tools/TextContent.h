#pragma once

#include "MCP/JsonRpc/Value.h"

#include <string>
#include <utility>

namespace quorvel::mcp {

/// A text item of a tool result: {"type":"text","text":...}.
struct TextContent {
    std::string text;

    bool operator==(const TextContent&) const = default;

    Value toValue() const& { return TextContent{text}.toValue(); }
    /// Moves the text into the value: a tool's answer may be hundreds of MiB.
    Value toValue() && {
        Value value = Value::object();
        value["type"] = "text";
        value["text"] = std::move(text);
        return value;
    }
};

} // namespace quorvel::mcp
