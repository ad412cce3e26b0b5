#pragma once

#include "Platform/UserDefaults/DefaultsSaver.h"

#include <string>
#include <string_view>

namespace quorvel::platform::UnsavedDefaults {

/// What the side file's name adds to the defaults file's.
inline constexpr std::string_view suffix = ".unsaved";

/// "<file>.unsaved": beside the defaults file, the changes a quit could not write into it because it did not
/// parse, for the person to carry over. A JSON object of the keys changed, each with its value, or null for a
/// key removed; Quorvel never reads it back into the defaults.
std::string pathFor(const std::string& file);

/// Writes `changes` into the side file of `file`, over what it holds from earlier quits (a key changed again
/// takes the newer value; a side file that is not a JSON object is replaced), as a whole new file of mode
/// 0600, flushed. Throws `FileIOError`.
void keep(const std::string& file, const DefaultsChanges& changes);

} // namespace quorvel::platform::UnsavedDefaults
