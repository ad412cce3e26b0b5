#include "MCP/Server/ServerInfo.h"

namespace quorvel::mcp {

Value ServerInfo::toValue() const {
    Value value = {{"name", name}, {"version", version}};
    if (title) {
        value["title"] = *title;
    }
    return value;
}

} // namespace quorvel::mcp
