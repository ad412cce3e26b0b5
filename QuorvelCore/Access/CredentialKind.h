#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

/// The kind of credential behind a connection row; its text is also its JSON form.
enum class CredentialKind : std::uint8_t {
    /// Read from the store file and kept; the system makes none and admits none.
    accessKey,
    /// An access token issued by the OAuth server.
    oauthToken,
    /// An assistant set up with the shared endpoint token, and the endpoint sentinel row.
    endpointToken,
    /// The open-mode sentinel row only.
    unkeyed,
};

constexpr std::string_view rawValue(CredentialKind kind) {
    switch (kind) {
    case CredentialKind::accessKey:
        return "access-key";
    case CredentialKind::oauthToken:
        return "oauth-token";
    case CredentialKind::endpointToken:
        return "endpoint-token";
    case CredentialKind::unkeyed:
        return "unkeyed";
    }
    return "unkeyed";
}

/// Exact, case-sensitive.
constexpr std::optional<CredentialKind> credentialKindFromRawValue(std::string_view raw) {
    for (CredentialKind kind : {CredentialKind::accessKey, CredentialKind::oauthToken,
                                CredentialKind::endpointToken, CredentialKind::unkeyed}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
