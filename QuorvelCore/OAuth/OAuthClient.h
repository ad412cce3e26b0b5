#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Support/Instant.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A client registered with the authorization server (dynamic client registration): public, no secret.
struct OAuthClient {
    /// The "client_id" handed out at registration; its identity.
    std::string id;
    /// The "client_name" it sent, trimmed of white space and line breaks at both ends; empty when none.
    std::string name;
    /// The redirect URIs accepted at registration, in the order sent; never empty.
    std::vector<std::string> redirectURIs;
    Instant registeredAt;

    /// `name`, or "an unnamed application" when it is empty.
    std::string displayName() const;
    /// The known assistant `name` stands for (`Assistant::fromRegisteredName`). A name the client gave itself
    /// proves nothing: this only describes it.
    std::optional<Assistant> assistant() const;
    /// The registration answer (RFC 7591): "client_id", "client_id_issued_at" (whole seconds since 1970),
    /// "client_name", "redirect_uris", "grant_types", "response_types", "token_endpoint_auth_method", printed
    /// pretty in that order.
    std::string registrationResponse() const;

    /// The file's form: "id", "name", "redirectURIs", "registeredAt" (UTC, whole seconds). Throws
    /// `EncodingError` for an instant outside the years 1 to 9999.
    nlohmann::json toJson() const;
    /// All four keys required. Throws `DecodingError`.
    static OAuthClient decode(const nlohmann::json& json);

    bool operator==(const OAuthClient&) const = default;
};

} // namespace quorvel
