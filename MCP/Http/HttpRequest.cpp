#include "MCP/Http/HttpRequest.h"

namespace quorvel::mcp {

std::string_view HttpRequest::path() const {
    const std::string_view whole = target;
    return whole.substr(0, whole.find('?'));
}

} // namespace quorvel::mcp
