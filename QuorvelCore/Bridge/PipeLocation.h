#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorvel {

/// Where the bridge program lives, so that the application can write its path into assistants'
/// configurations, and where the bridge finds the application it starts.
namespace PipeLocation {

/// The bridge program's file name.
inline constexpr std::string_view executableName = "quorvel-mcp";

/// Where the bridge lies inside an application bundle.
inline constexpr std::array<std::string_view, 3> bundlePathComponents{"Contents", "MacOS", "quorvel-mcp"};

/// Where the application bundle is installed normally.
inline constexpr std::string_view installedAppBundlePath = "/Applications/Quorvel.app";

/// The application's executable file name; on Linux it stands in the bridge's own folder.
inline constexpr std::string_view appExecutableName = "Quorvel";

/// `appBundle` and the three bundle components joined with "/", without normalisation.
std::string path(std::string_view appBundle);

/// `path` of `installedAppBundlePath`.
std::string installedPath();

/// The bridge beside the application executable `appExecutable` (its folder + "/quorvel-mcp").
std::string pathBesideApp(std::string_view appExecutable);

/// The application executable beside the bridge executable `pipeExecutable` (its folder + "/Quorvel").
std::string appPathBesidePipe(std::string_view pipeExecutable);

} // namespace PipeLocation

} // namespace quorvel
