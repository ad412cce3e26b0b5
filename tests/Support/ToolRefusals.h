#pragma once

#include <string>

namespace quorvel::testing {

/// The tools' refusal of `value` for the instant argument `key`.
inline std::string notAnInstant(const std::string& value, const std::string& key) {
    return "\"" + value + "\" is not an ISO 8601 instant; \"" + key +
           "\" needs an explicit offset, e.g. 2026-03-14T09:00:00Z or 2026-03-14T09:00:00+01:00.";
}

/// The tools' refusal of a value of the wrong kind, `given` as the refusal shows it, for the argument `key`
/// that takes `what`.
inline std::string wrongKind(const std::string& key, const std::string& what, const std::string& given) {
    return "\"" + key + "\" takes " + what + "; it was given " + given + ".";
}

/// The tools' refusal of an empty text, or one of white space only, for the required argument `key`.
inline std::string emptyText(const std::string& key) {
    return "\"" + key + "\" is empty; it takes a text with something other than spaces.";
}

/// The tools' refusal of null for the required argument `key`, which takes `what` ("a non-empty string").
inline std::string nullRequired(const std::string& key, const std::string& what) {
    return "\"" + key + "\" was null, but it is required (" + what + ").";
}

} // namespace quorvel::testing
