#pragma once

#include <nlohmann/json.hpp>

namespace quorvel::mcp {

/// A JSON value as the library reads and writes it.
using Value = nlohmann::json;

} // namespace quorvel::mcp
