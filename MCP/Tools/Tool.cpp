/*
 * Writes one tool's declaration as JSON.
 */
#include "MCP/Tools/Tool.h"

namespace quorvel::mcp {

Value Tool::toValue() const {
    Value value = {{"name", name}};
    if (title) {
        value["title"] = *title;
    }
    if (description) {
        value["description"] = *description;
    }
    value["inputSchema"] = inputSchema;
    // Annotations that are present but have no field set still give an empty object.
    if (annotations) {
        value["annotations"] = annotations->toValue();
    }
    return value;
}

} // namespace quorvel::mcp
