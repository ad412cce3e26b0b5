#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace quorvel {

/// Version numbers as dotted decimals ("0.2.0"), compared part by part as numbers; a missing part counts as
/// zero, so "1.2" equals "1.2.0".
namespace DottedVersion {

/// One or more parts of ASCII digits separated by single dots.
bool isValid(std::string_view version);
/// Nothing when either text is not valid.
std::optional<std::strong_ordering> compare(std::string_view left, std::string_view right);

} // namespace DottedVersion
} // namespace quorvel
