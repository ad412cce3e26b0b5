#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// How a shortcut is found by name, and how a near miss is answered with suggestions.
namespace ShortcutCatalog {

/// Whether some entry of `names` equals `name` as Unicode text (canonical equivalence; case, spaces and
/// punctuation count).
bool contains(std::string_view name, const std::vector<std::string>& names);

/// Up to `limit` names resembling `name`: first those equal to it once lower-cased (in `available` order),
/// then those whose lower-cased form contains it lower-cased, in text order of the names themselves. An empty
/// name has no suggestions.
std::vector<std::string> suggestions(std::string_view name, const std::vector<std::string>& available,
                                     std::size_t limit);

/// The sentence for a name no shortcut has, with up to three suggestions.
std::string notFoundMessage(std::string_view name, const std::vector<std::string>& available);

} // namespace ShortcutCatalog
} // namespace quorvel
