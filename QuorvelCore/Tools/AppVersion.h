#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>

namespace quorvel {

/// The application's version text as the MCP server reports it.
namespace AppVersion {

inline constexpr const char* unbundled = "0.0.0";

/// "CFBundleShortVersionString" of the bundle's information dictionary when it is a non-empty text,
/// unchanged; otherwise "0.0.0".
std::string shortVersion(const std::optional<std::map<std::string, std::any>>& infoDictionary);

/// The version this build carries ("0.0.0" when the build sets none).
std::string current();

} // namespace AppVersion

/// Texts of the onboarding flow that other parts of the system refer to.
namespace Onboarding {
/// How user-facing texts name the choice that opens the settings.
inline constexpr const char* menuTitle = "Settings";
} // namespace Onboarding

} // namespace quorvel
