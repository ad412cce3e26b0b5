#pragma once

#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/Support/InWords.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quorvel {

/// The texts of the consent asked before a new MCP session over HTTP, when the user wants to be asked.
namespace SessionConsent {

inline constexpr std::string_view windowTitle = OAuthConsent::windowTitle;
inline constexpr std::string_view body =
    "You asked Quorvel to check before an assistant connects. It will be "
    "able to use the apps you have switched on, and nothing else.";
inline constexpr std::string_view denyTitle = "Deny";
inline constexpr std::string_view authorizeTitle = "Authorize";
// The HTTP session's 403 says how its question ended.

/// The person denied it.
inline constexpr std::string_view refused = "The person at this computer did not allow this connection.";
/// Nobody answered before the question's deadline.
inline std::string lapsed(std::chrono::milliseconds deadline) {
    return "Nobody answered within " + InWords::duration(deadline) +
           ", so this connection was not opened. Connect again to be asked again.";
}
/// Who gets in changed while it waited.
inline constexpr std::string_view modeChanged =
    "Quorvel changed who gets in before anyone answered, so this connection was not opened. Connect again.";
/// The local address was switched off while it waited.
inline constexpr std::string_view addressOff =
    "The local address was switched off before anyone answered, so this connection was not opened.";
/// Its stored connection was revoked while it waited.
inline constexpr std::string_view revoked =
    "This connection was revoked before anyone answered, so it was not opened.";
/// Quorvel quit while it waited.
inline constexpr std::string_view quit =
    "Quorvel quit before anyone answered, so this connection was not opened.";

/// For a connection that carries no name of its own (open mode's and the shared token's rows).
inline constexpr std::string_view unnamedTitle = "An assistant wants to connect";
/// "“<name>” wants to connect".
inline std::string title(std::string_view name) {
    return "\u201c" + std::string(name) + "\u201d wants to connect";
}

} // namespace SessionConsent
} // namespace quorvel
