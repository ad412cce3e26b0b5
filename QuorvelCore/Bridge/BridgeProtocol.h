#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The few values both programs agree on without exchanging anything but MCP: the application's bundle
/// identifier and where its Unix-domain socket lives. The stream on the socket is MCP itself, one JSON-RPC
/// message per line; nothing carries a version.
namespace BridgeProtocol {

/// The application's bundle identifier.
inline constexpr std::string_view bundleID = "com.orvantide.quorvel";

/// The socket below the home folder in the Mac layout.
inline constexpr std::array<std::string_view, 4> socketPathComponents{"Library", "Application Support",
                                                                      "Quorvel", "mcp.sock"};

/// The variable that names the socket path for both programs; present means used, even when empty.
inline constexpr std::string_view socketVariable = "QUORVEL_SOCKET";

/// The application's words to a connection it takes nothing from, in the one error line (under a null id)
/// that it writes before it closes the connection: none of the connection's lines was read, so none ran.
/// The bridge tells them from every other line by these texts.
inline constexpr std::string_view refusedWords =
    "Quorvel could not take this connection: every connection place is held by a session in use. Connect "
    "again once one of them has closed.";
inline constexpr std::string_view closedForRoomWords =
    "Quorvel closed this connection to make room for a new one: every connection place was taken, and this "
    "one had not initialized. Connect again when you are ready to initialize.";
inline constexpr std::string_view turnedAwayWords =
    "Quorvel did not take this connection: every connection place is taken, others were waiting, and this "
    "one had sent nothing. Connect again when you are ready to initialize.";

/// Which of the application's words about a connection `message` is.
enum class ConnectionWords { none, refused, closedForRoom, turnedAway };
ConnectionWords connectionWords(std::string_view message);

/// Reads one process environment variable; nothing when the variable is absent.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// `home` and the four components joined with "/", without normalisation ("/" home gives "//Library/...").
std::string socketPath(std::string_view home);

/// True when `xdgDataHome` is used as the data home: present, not empty and absolute.
bool usesXdgDataHome(std::optional<std::string_view> xdgDataHome);

/// The folder that stands for "Application Support" on Linux: `xdgDataHome` when it is an absolute path,
/// else `home` + "/.local/share" (the XDG base-directory rule; empty or relative values are ignored).
std::string dataHome(std::string_view home, std::optional<std::string_view> xdgDataHome);

/// The application's own folder: `dataHome` + "/Quorvel".
std::string applicationFolder(std::string_view home, std::optional<std::string_view> xdgDataHome);

/// The default socket on Linux: `applicationFolder` + "/mcp.sock".
std::string defaultSocketPath(std::string_view home, std::optional<std::string_view> xdgDataHome);

/// The socket both programs use: the value of QUORVEL_SOCKET when the variable is present (unchanged, an
/// empty value included), else `defaultSocketPath` of `home` and XDG_DATA_HOME.
std::string resolvedSocketPath(const VariableLookup& variable, std::string_view home);

} // namespace BridgeProtocol

} // namespace quorvel
