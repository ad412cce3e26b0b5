#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

/// Who may use the loopback HTTP endpoint: anyone, holders of the endpoint token, or clients the user
/// approved.
enum class EndpointAuth { open, token, approval };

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
    for (EndpointAuth auth : {EndpointAuth::open, EndpointAuth::token, EndpointAuth::approval}) {
        if (rawValue(auth) == raw) {
            return auth;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
