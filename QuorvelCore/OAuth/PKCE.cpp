/*
 * Checks a PKCE verifier against the challenge sent earlier by deriving the challenge again and
 * comparing the two as bytes.
 */
#include "QuorvelCore/OAuth/PKCE.h"

#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/Support/Base64.h"

#include <algorithm>

namespace quorvel::PKCE {
namespace {

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

bool isWellFormedVerifier(std::string_view verifier) {
    if (verifier.size() < 43 || verifier.size() > 128) {
        return false;
    }
    // Explicit ASCII ranges keep the test independent of the locale, unlike std::isalnum.
    return std::ranges::all_of(verifier, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~';
    });
}

std::string challenge(std::string_view verifier) {
    const CredentialHash::Bytes digest = CredentialHash::hashing(verifier).bytes();
    return Base64::encoded(digest, Base64::Alphabet::url);
}

bool verify(std::string_view verifier, std::string_view challenge) {
    if (!isWellFormedVerifier(verifier)) {
        return false;
    }
    // The qualified name is needed because the parameter challenge hides the function.
    const std::string computed = PKCE::challenge(verifier);
    return CredentialHash::constantTimeEquals(bytesOf(computed), bytesOf(challenge));
}

} // namespace quorvel::PKCE
