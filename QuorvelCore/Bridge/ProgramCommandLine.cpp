#include "QuorvelCore/Bridge/ProgramCommandLine.h"

#include "QuorvelCore/Tools/AppVersion.h"

#include <charconv>
#include <system_error>

namespace quorvel::ProgramCommandLine {

Command parse(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return {};
    }
    const std::string& first = arguments.front();
    if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        return {Command::Case::help, {}};
    }
    if (arguments.size() == 1 && first == "--version") {
        return {Command::Case::version, {}};
    }
    for (const std::string& argument : arguments) {
        if (argument != "--help" && argument != "-h" && argument != "--version") {
            return {Command::Case::refused, argument};
        }
    }
    // Several known options at once: the second is the one too many.
    return {Command::Case::refused, arguments[1]};
}

std::string appHelp() {
    return R"(Usage: Quorvel [--help | --version]
       Quorvel assistants list | set-up <id> | configuration <id> | --help

Quorvel lets AI assistants read and act on your apps (Calendar, Reminders, Contacts, Notes, Mail,
Messages, Maps, Weather, Location and Shortcuts) through the Model Context Protocol. It serves MCP on a
Unix-domain socket until it is stopped: with a display it shows a tray icon and a status panel, with
QUORVEL_HEADLESS=1 it runs without a window. Assistants start quorvel-mcp, the bridge installed beside it.

Commands:
  (none)                          serve until stopped (Ctrl-C, or Quit in the status panel)
  assistants list                 the assistants Quorvel can set up, as JSON
  assistants set-up <id>          set one assistant up to start quorvel-mcp
  assistants configuration <id>   copy the configuration to paste into an assistant, and print it
  --help, -h                      print this text
  --version                       print the version

Environment:
  QUORVEL_HEADLESS=1    serve without a window; every app starts switched off
  QUORVEL_GRANTS_FILE   headless: absolute path of a JSON array of the apps to switch on, e.g.
                        ["messages", "shortcuts"], the apps a real run on Linux can reach (shortcuts
                        with a program at /usr/bin/shortcuts); read at every call
  QUORVEL_SOCKET        absolute path of the socket (default $XDG_DATA_HOME/Quorvel/mcp.sock, else
                        ~/.local/share/Quorvel/mcp.sock); the token lives beside it
  XDG_DATA_HOME         the data folder (default ~/.local/share); a Quorvel that quorvel-mcp starts
                        writes its output to $XDG_DATA_HOME/Quorvel/Quorvel.log (else
                        ~/.local/share/Quorvel/Quorvel.log), wherever the socket is
  XDG_CONFIG_HOME       the settings folder (default ~/.config): com.orvantide.quorvel/defaults.json
  DISPLAY, WAYLAND_DISPLAY   the display of the windowed application
  QUORVEL_ADAPTERS=fake with QUORVEL_FIXTURES (a folder), QUORVEL_FAKE_NOW (an ISO 8601 instant) and
                        QUORVEL_HTTP_PORT: a demo run that answers from fixture files
)";
}

std::string bridgeHelp() {
    return R"(Usage: quorvel-mcp [--help | --version]

quorvel-mcp is the MCP server an AI assistant starts: it relays the assistant's standard input and output
to the Quorvel application's Unix-domain socket. When nothing answers there it starts the Quorvel installed
beside it (without a window when there is no display), its output going to Quorvel.log in the data folder
whatever the socket: $XDG_DATA_HOME/Quorvel/Quorvel.log, else ~/.local/share/Quorvel/Quorvel.log. Give an
assistant its absolute path as the "command" of an MCP server entry.

Environment:
  QUORVEL_SOCKET        absolute path of the socket (default $XDG_DATA_HOME/Quorvel/mcp.sock, else
                        ~/.local/share/Quorvel/mcp.sock)
  XDG_DATA_HOME         the data folder (default ~/.local/share)
  DISPLAY, WAYLAND_DISPLAY   with neither, Quorvel is started with QUORVEL_HEADLESS=1
  QUORVEL_BRIDGE_WAIT   seconds (default 20, from 0.1 to 3600) to wait for Quorvel to start, to take the
                        connection while every place is held, and to answer calls before giving up: when
                        it is stopped, has not accepted the connection, or has answered nothing on it
  The Quorvel it starts inherits its environment, QUORVEL_GRANTS_FILE included (see Quorvel --help).
)";
}

std::string versionLine(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += AppVersion::current();
    line += '\n';
    return line;
}

std::string refusal(std::string_view program, std::string_view argument) {
    std::string line(program);
    line += ": ";
    line += argumentProblem(program, argument);
    line += '\n';
    return line;
}

std::string argumentProblem(std::string_view program, std::string_view argument) {
    std::string sentence = "unknown argument \"";
    sentence += argument;
    sentence += "\"; usage: ";
    sentence += program;
    sentence += " [--help | --version]";
    return sentence;
}

std::optional<std::string> socketProblem(std::string_view value, std::string_view home) {
    return absolutePathProblem("QUORVEL_SOCKET", value, home);
}

BridgeWait bridgeWait(std::string_view value) {
    double seconds = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
    if (value.empty() || error != std::errc() || stop != end || !(seconds >= shortestBridgeWait) ||
        seconds > longestBridgeWait) {
        return {std::nullopt, std::string(bridgeWaitVariable) +
                                  " must be a number of seconds from 0.1 to 3600, such as " +
                                  "20 or 2.5, and \"" + std::string(value) + "\" is not one"};
    }
    return {seconds, {}};
}

std::optional<std::string> absolutePathProblem(std::string_view variable, std::string_view value,
                                               std::string_view home) {
    if (value.starts_with('/')) {
        return std::nullopt;
    }
    std::string text = std::string(variable) + " must be an absolute path, and \"" + std::string(value) +
                       "\" is not one (assistants expand neither ~ nor relative paths); write it out in full";
    if (value.starts_with("~/") && home.starts_with('/')) {
        text += ", e.g. ";
        text += home;
        text += value.substr(1);
    } else {
        text += ", beginning with /";
    }
    return text;
}

} // namespace quorvel::ProgramCommandLine
