#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Decodes standard Base64 (RFC 4648: "+" and "/", "=" padding to a multiple of four, no white space, unused
/// bits zero); nothing for any other text.
std::optional<std::string> decodeStrictBase64(std::string_view text);

} // namespace quorvel
