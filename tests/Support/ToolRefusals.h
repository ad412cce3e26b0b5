#pragma once

#include <string>

namespace quorvel::testing {

/// The tools' refusal of `value` for the instant argument `key`.
inline std::string notAnInstant(const std::string& value, const std::string& key) {
    return "\"" + value + "\" is not an ISO 8601 instant; \"" + key +
           "\" needs an explicit offset, e.g. 2026-03-14T09:00:00Z or 2026-03-14T09:00:00+01:00.";
}

} // namespace quorvel::testing
