#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel::AttributedBodyText {

/// The text of an archived attributed string (a message's `attributedBody`): the length-prefixed UTF-8 bytes
/// of its first string object. Anything malformed, truncated or not recognised gives nothing.
std::optional<std::string> decode(std::span<const std::uint8_t> blob);

} // namespace quorvel::AttributedBodyText
