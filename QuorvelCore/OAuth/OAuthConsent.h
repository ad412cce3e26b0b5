#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The texts of the consent asked for an OAuth authorization request, and of the browser's waiting page.
namespace OAuthConsent {

inline constexpr std::string_view windowTitle = "Connect to Quorvel?";
/// The display name of a registered client that gave no name.
inline constexpr std::string_view unnamedClient = "an unnamed application";
inline constexpr std::string_view body =
    "It will be able to use the apps you have switched on in Quorvel, and nothing else. You can revoke it at "
    "any time in Settings \u2192 Connections.";
inline constexpr std::string_view nameNote =
    "Quorvel cannot check a name. Authorize this only if you were expecting it.";
inline constexpr std::string_view denyTitle = "Deny";
inline constexpr std::string_view authorizeTitle = "Authorize";
/// The heading of the waiting page in the browser.
inline constexpr std::string_view browserTitle = "Quorvel is asking";
/// The text of the waiting page.
inline constexpr std::string_view browserBody =
    "Answer in the Quorvel window on this computer. This page will follow you back to your assistant.";

/// "An application calling itself “<name>” wants to connect".
inline std::string title(std::string_view name) {
    return "An application calling itself \u201c" + std::string(name) + "\u201d wants to connect";
}

} // namespace OAuthConsent
} // namespace quorvel
