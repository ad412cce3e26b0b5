// JSON parsed with a limit on how deeply its arrays and objects nest.
#pragma once

#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace quorvel {

/// A text whose arrays and objects are nested deeper than the limit of `parseNestingAtMost`.
class JSONNestedTooDeeply : public Error {
public:
    /// "arrays and objects nested deeper than `limit` levels".
    explicit JSONNestedTooDeeply(std::size_t limit);
};

/// The deepest nesting of arrays and objects read from the files other programs may write.
inline constexpr std::size_t maxFileNestingDepth = 128;

/// nlohmann's parse of `text`, refusing arrays and objects nested deeper than `limit` (the outermost one is
/// level 1) as soon as the parser reaches one: copying, printing and comparing the value recurse once per
/// level. Throws `nlohmann::json::exception` for a text that does not parse, `JSONNestedTooDeeply` for one
/// nested too deeply.
nlohmann::json parseNestingAtMost(std::string_view text, std::size_t limit = maxFileNestingDepth);

} // namespace quorvel
