// The side file of changes a quit could not write into the user defaults file.
#pragma once

#include "Platform/UserDefaults/DefaultsSaver.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// What the side file of `file` holds, for a start to tell the person: nothing when there is none, else its
/// text as it stands (`keys` empty when that is no JSON object).
struct Kept {
    std::string path;
    std::vector<std::string> keys;
    /// The text, compact when it parses, cut to at most `shownLimit` bytes.
    std::string shown;

    bool operator==(const Kept&) const = default;
};
inline constexpr std::size_t shownLimit = 2000;
std::optional<Kept> kept(const std::string& file);

} // namespace quorvel::platform::UnsavedDefaults
