#pragma once

#include "QuorvelCore/Access/CredentialHash.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

/// A secret the HTTP endpoint accepts: the endpoint token, an OAuth authorization code or access token. Only
/// its hash is ever stored.
struct AccessKey {
    /// The head of every minted key: the product's name in lower case and an underscore.
    static constexpr std::string_view prefix = "quorvel_";
    /// Random bytes behind the prefix.
    static constexpr std::size_t secretByteCount = 32;
    /// Length of a minted key: the prefix and 43 unpadded base64url characters.
    static constexpr std::size_t mintedLength = 51;

    /// A new key: the prefix and 32 bytes from the cryptographically secure random source in unpadded
    /// base64url (RFC 4648 section 5).
    static AccessKey mint();

    /// The credential as written into a configuration file or sent as a bearer credential, prefix included.
    /// Any text: one not of the minted form simply matches no stored hash.
    std::string presented;

    /// The hash of the whole text, prefix included.
    CredentialHash hash() const { return CredentialHash::hashing(presented); }

    bool operator==(const AccessKey&) const = default;
};

} // namespace quorvel
