#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

/// Checks the detached Ed25519 signature of the update feed.
namespace AppcastSignature {

/// True only when `signature` (Base64 of 64 bytes) is an Ed25519 signature of `data` under `publicKey`
/// (Base64 of 32 raw bytes). An absent or empty signature is false before the key is looked at.
bool isValid(std::optional<std::string_view> signature, std::string_view data, std::string_view publicKey);

} // namespace AppcastSignature
} // namespace quorvel
