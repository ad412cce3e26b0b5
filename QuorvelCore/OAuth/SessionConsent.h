#pragma once

#include "QuorvelCore/OAuth/OAuthConsent.h"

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
/// The text of the HTTP session's 403 after a refusal.
inline constexpr std::string_view refused = "The person at this computer did not allow this connection.";
/// The 403 of a session whose question was closed unanswered because who gets in changed meanwhile.
inline constexpr std::string_view modeChanged =
    "Quorvel changed who gets in before anyone answered, so this connection was not opened. Connect again.";
/// The 403 of a session whose question was closed unanswered because the session ended (revoked, or the
/// local address closed).
inline constexpr std::string_view ended =
    "This connection ended before anyone answered, so it was not opened.";

/// For a connection that carries no name of its own (open mode's and the shared token's rows).
inline constexpr std::string_view unnamedTitle = "An assistant wants to connect";
/// "“<name>” wants to connect".
inline std::string title(std::string_view name) {
    return "\u201c" + std::string(name) + "\u201d wants to connect";
}

} // namespace SessionConsent
} // namespace quorvel
