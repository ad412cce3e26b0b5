#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

/// Fills `bytes` from the cryptographically secure random source. Throws `std::runtime_error` in the
/// unexpected case that the source fails; it never hands out weaker bytes.
void fillSecureRandom(std::span<std::uint8_t> bytes);

/// A random (version 4) UUID in its 36-character text form, upper-case hexadecimal.
std::string randomUUIDText();

} // namespace quorvel
