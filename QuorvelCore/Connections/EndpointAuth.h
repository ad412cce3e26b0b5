#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvel {

/// Who may use the loopback HTTP endpoint: anyone, holders of the endpoint token, or clients the user
/// approved.
enum class EndpointAuth { open, token, approval };

/// The three modes in this order.
inline constexpr std::array<EndpointAuth, 3> allEndpointAuths{EndpointAuth::open, EndpointAuth::token,
                                                              EndpointAuth::approval};

/// The mode of a fresh installation.
inline constexpr EndpointAuth defaultEndpointAuth = EndpointAuth::token;

/// Token and approval: a request must carry a credential.
constexpr bool requiresCredential(EndpointAuth auth) {
    return auth != EndpointAuth::open;
}

/// Token only: the shared endpoint token admits.
constexpr bool acceptsEndpointToken(EndpointAuth auth) {
    return auth == EndpointAuth::token;
}

/// Approval only: credentials issued after the user's consent admit.
constexpr bool acceptsApprovals(EndpointAuth auth) {
    return auth == EndpointAuth::approval;
}

/// Whether setting up an assistant writes the shared secret into its configuration: in token mode only.
constexpr bool writesSecretIntoConfigs(EndpointAuth auth) {
    return acceptsEndpointToken(auth);
}

constexpr std::string_view rawValue(EndpointAuth auth) {
    switch (auth) {
    case EndpointAuth::open:
        return "open";
    case EndpointAuth::token:
        return "token";
    case EndpointAuth::approval:
        return "approval";
    }
    return "token";
}

/// Exact, case-sensitive.
constexpr std::optional<EndpointAuth> endpointAuthFromRawValue(std::string_view raw) {
    for (EndpointAuth auth : allEndpointAuths) {
        if (rawValue(auth) == raw) {
            return auth;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
