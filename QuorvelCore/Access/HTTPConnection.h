#pragma once

#include "QuorvelCore/Access/ConnectionName.h"
#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/Access/CredentialKind.h"
#include "QuorvelCore/Support/Instant.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// One client's credential for the HTTP endpoint: who holds it, what it is, its hash (never the credential),
/// when it was made and last used. Stored rows carry a UUID text as id; the two sentinel rows, built per
/// request for open and token mode, carry "unkeyed" and "endpoint".
struct HTTPConnection {
    static constexpr std::string_view unkeyedID = "unkeyed";
    static constexpr std::string_view endpointID = "endpoint";

    std::string id;
    ConnectionName name;
    CredentialKind credential;
    CredentialHash credentialHash;
    Instant createdAt;
    std::optional<Instant> lastUsedAt;

    /// The sentinel row of the shared endpoint token: `hash` is the current token's.
    static HTTPConnection endpoint(CredentialHash hash, Instant now);
    /// The sentinel row of open mode, carrying the hash of the empty text.
    static HTTPConnection unkeyed(Instant now);
    /// A new id for a recorded row: a random (version 4) UUID, 36 characters, upper-case hexadecimal.
    static std::string newID();

    /// Whether `id` is one of the sentinel ids; the kind is not looked at.
    static bool isSentinelID(std::string_view id) { return id == unkeyedID || id == endpointID; }
    bool isSentinel() const { return isSentinelID(id); }
    bool isUnkeyed() const { return credential == CredentialKind::unkeyed; }
    bool isEndpointToken() const { return credential == CredentialKind::endpointToken; }
    std::string displayName() const { return name.displayName(); }

    /// The row as the store file holds it: keys "createdAt", "credential", "credentialHash", "id", optional
    /// "lastUsedAt", "name"; instants in UTC to the whole second ("2026-03-14T09:00:00Z"). Throws
    /// `EncodingError` for an instant outside the years 1 to 9999.
    nlohmann::json toJson() const;
    /// Every key but "lastUsedAt" (missing or null: none) is required; other members are ignored. Throws
    /// `DecodingError`.
    static HTTPConnection decode(const nlohmann::json& json);

    /// All six fields; instants to the microsecond.
    bool operator==(const HTTPConnection&) const = default;
};

} // namespace quorvel
