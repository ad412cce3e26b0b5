#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"
#include "QuorvelCore/Tools/ToolSpec.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

/// The fixed catalogue of the 27 tools, in the order they are listed to assistants.
namespace ToolCatalog {

/// The 27 specs in catalogue order; built once, never changed.
const std::vector<ToolSpec>& all();
/// Tool name to app.
const std::unordered_map<std::string, ManagedApp>& appsByTool();
/// The specs of one app, in catalogue order.
std::vector<ToolSpec> toolsFor(ManagedApp app);

} // namespace ToolCatalog
} // namespace quorvel
