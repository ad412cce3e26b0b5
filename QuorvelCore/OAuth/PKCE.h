#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The proof key for code exchange of RFC 7636, method S256 only. Pure functions: safe from any thread.
namespace PKCE {

/// 43 to 128 characters, each an ASCII letter or digit or one of "-", ".", "_" and "~".
bool isWellFormedVerifier(std::string_view verifier);
/// BASE64URL(SHA-256(verifier)) without padding: 43 characters.
std::string challenge(std::string_view verifier);
/// Whether `verifier` is well formed and its challenge equals `challenge`, compared in constant time.
bool verify(std::string_view verifier, std::string_view challenge);

} // namespace PKCE
} // namespace quorvel
