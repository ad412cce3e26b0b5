#pragma once

#include "QuorvelCore/Connections/EndpointAuth.h"
#include "QuorvelCore/Connections/EndpointToken.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

/// The vocabulary of the settings window's Connections pane that other parts use: its fixed texts, the two
/// ways an assistant reaches Quorvel, and the endpoint's mode and token.
namespace ConnectionsPane {

using EndpointAuth = quorvel::EndpointAuth;
using EndpointToken = quorvel::EndpointToken;

/// The message of the door's refusal on an OAuth path outside approval mode.
inline constexpr std::string_view doorUnavailableBody =
    "Quorvel has no local address on this Mac. Settings \u2192 Connections says why.";

/// Why an assistant cannot be set up over the local address when there is no endpoint token to write.
inline constexpr std::string_view noTokenToWriteReason =
    "Quorvel has no token for this address yet. Choose Token under Who gets in and try again.";

/// How an assistant reaches Quorvel: through the bridge program, or over the local HTTP address.
enum class Way : std::uint8_t { direct, local };

constexpr std::string_view rawValue(Way way) {
    return way == Way::direct ? "direct" : "local";
}

/// Exact, case-sensitive.
constexpr std::optional<Way> wayFromRawValue(std::string_view raw) {
    if (raw == "direct") {
        return Way::direct;
    }
    if (raw == "local") {
        return Way::local;
    }
    return std::nullopt;
}

} // namespace ConnectionsPane

} // namespace quorvel
