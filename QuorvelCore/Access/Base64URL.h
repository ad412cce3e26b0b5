#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvel::Base64URL {

/// `bytes` in the URL- and file-name-safe base64 alphabet of RFC 4648 section 5, without padding.
std::string encodedUnpadded(std::span<const std::uint8_t> bytes);

} // namespace quorvel::Base64URL
