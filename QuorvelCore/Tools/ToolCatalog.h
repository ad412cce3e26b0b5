#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"
#include "QuorvelCore/Tools/ToolSpec.h"

#include <cstddef>
#include <string>
#include <string_view>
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
/// The tools near `name`, a name outside the catalogue, nearest first (then in catalogue order), at most
/// `nearestLimit`: those within two edits of it, letter case aside (a slip of the keyboard); without any,
/// those that share a word with it (the app or the verb: "notes_search" is near "notes_read" and
/// "mail_search"). None when nothing is near.
std::vector<std::string> nearestNames(std::string_view name);
inline constexpr std::size_t nearestLimit = 5;

} // namespace ToolCatalog
} // namespace quorvel
