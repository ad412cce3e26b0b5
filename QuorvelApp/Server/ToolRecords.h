#pragma once

#include "QuorvelApp/Server/ToolRegistry.h"

#include <vector>

namespace quorvel {

/// One record per catalogue tool: its input schema and its handler.
std::vector<ToolRecord> toolRecords();

} // namespace quorvel
