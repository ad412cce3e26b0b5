#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::PlaceName {

/// A readable name from candidate parts in order of preference (name, locality, country): each part that is
/// present, not empty and not exactly equal to one already taken is kept; the kept parts are joined with ",
/// ". Nothing when no part is kept.
std::optional<std::string> joined(const std::vector<std::optional<std::string>>& parts);

} // namespace quorvel::PlaceName
