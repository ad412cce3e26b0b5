#pragma once

#include "QuorvelApp/Assistants/AssistantLauncher.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

/// `Quorvel assistants list | set-up <id> | configuration <id>`: the assistant setup from the command line,
/// each outcome printed as JSON on standard output.
namespace AssistantsCLI {

inline constexpr std::string_view usageText =
    "assistants: usage: assistants list | assistants set-up <id> | assistants configuration <id>";

/// `Quorvel assistants --help`, ending in a line feed.
inline constexpr std::string_view helpText =
    "Usage: Quorvel assistants list | set-up <id> | configuration <id>\n"
    "\n"
    "Sets AI assistants up to start quorvel-mcp, the bridge installed beside Quorvel. Every outcome is "
    "printed\n"
    "as JSON on standard output.\n"
    "\n"
    "  list                 each assistant: id, name, installed, setup method, restart\n"
    "  set-up <id>          set one assistant up: run its own command, open its install link, merge a\n"
    "                       \"quorvel\" entry into its configuration file, or copy the text to paste;\n"
    "                       status 1 when nothing could be set up\n"
    "  configuration <id>   copy the configuration to paste into the assistant, and print it\n"
    "\n"
    "An entry written, copied or printed while QUORVEL_SOCKET, XDG_DATA_HOME or XDG_CONFIG_HOME differs "
    "from\n"
    "the default, or while QUORVEL_GRANTS_FILE or QUORVEL_HEADLESS=1 is set, carries them in \"env\", so "
    "the\n"
    "assistant's bridge reaches this Quorvel, or starts one that reads the same settings and switches on "
    "the\n"
    "same apps. Such an entry is written to the assistant's file, or copied, in place of its link or "
    "command,\n"
    "which cannot carry them. QUORVEL_GRANTS_FILE must name an absolute path to an existing file.\n";

struct Request {
    enum class Case : std::uint8_t {
        list,
        setUp,
        configuration,
        /// "assistants" came first but the rest forms no command.
        usage,
        /// "assistants --help" (or "-h").
        help,
        /// The word after "assistants" is none of the commands.
        unknownCommand,
    };
    Case kind = Case::usage;
    /// The assistant's identifier as given, for `setUp` and `configuration`.
    std::string identifier;
    /// For `usage`: a word after a complete command, which is refused. For `unknownCommand`: that word.
    std::string extra;

    bool operator==(const Request&) const = default;
};

/// The request that the whole argument list (the program's path first) forms; nothing when the first argument
/// is not exactly "assistants", and the application starts as usual.
std::optional<Request> request(std::span<const std::string> arguments);

using MakeLauncher = std::function<AssistantLauncher()>;

/// Performs the request with a launcher from `makeLauncher` (whose error is reported), writes its output, and
/// returns the exit status: 0 for a listing, for a configuration that did not fail and for a setup that set
/// something up; 1 otherwise. A setup that set nothing up (it failed, or its configuration could be put on no
/// clipboard) says why in "reason". A setup or configuration whose entry would name a grants file that does
/// not exist is refused before anything is done.
/// Error messages go to `err` as "assistants: " and the message.
int run(const Request& request, const MakeLauncher& makeLauncher, std::ostream& out, std::ostream& err);

} // namespace AssistantsCLI

} // namespace quorvel
