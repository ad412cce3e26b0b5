/*
 * Writes the annotations that are set as a JSON object, {} when none is.
 */
#include "MCP/Tools/ToolAnnotations.h"

namespace quorvel::mcp {

Value ToolAnnotations::toValue() const {
    Value value = Value::object();
    if (title) {
        value["title"] = *title;
    }
    const std::pair<const char*, const std::optional<bool>*> hints[] = {
        {"readOnlyHint", &readOnlyHint},
        {"destructiveHint", &destructiveHint},
        {"idempotentHint", &idempotentHint},
        {"openWorldHint", &openWorldHint},
    };
    for (const auto& [key, hint] : hints) {
        // Tests presence, not the value: a hint set to false is still written, as false.
        if (*hint) {
            value[key] = **hint;
        }
    }
    return value;
}

} // namespace quorvel::mcp
