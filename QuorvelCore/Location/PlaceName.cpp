/*
 * Builds one display name from optional parts, dropping empty ones and exact repeats before
 * joining.
 */
#include "QuorvelCore/Location/PlaceName.h"

#include <algorithm>

namespace quorvel::PlaceName {

std::optional<std::string> joined(const std::vector<std::optional<std::string>>& parts) {
    std::vector<std::string> kept;
    for (const auto& part : parts) {
        // The first occurrence wins and order is kept: {Paris, nothing, Paris, France} gives
        // "Paris, France". The comparison is case-sensitive.
        if (part && !part->empty() && std::find(kept.begin(), kept.end(), *part) == kept.end()) {
            kept.push_back(*part);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    std::string name = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) {
        name += ", ";
        name += kept[i];
    }
    return name;
}

} // namespace quorvel::PlaceName
