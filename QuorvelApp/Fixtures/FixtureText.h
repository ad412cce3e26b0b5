#pragma once

#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

/// How fixture adapters compare texts: equal when canonically equivalent, case counting.
namespace quorvel::FixtureText {

inline bool same(std::string_view a, std::string_view b) {
    return unicode::compareText(a, b) == 0;
}

/// Whether some entry of `list` is the same text as `text`.
inline bool listed(const std::vector<std::string>& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return same(entry, text); });
}

} // namespace quorvel::FixtureText
