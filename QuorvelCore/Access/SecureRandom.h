#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

/// Fills `bytes` from the cryptographically secure random source. Throws `std::runtime_error` in the
/// unexpected case that the source fails; it never hands out weaker bytes.
void fillSecureRandom(std::span<std::uint8_t> bytes);

} // namespace quorvel
