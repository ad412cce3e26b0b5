#include "QuorvelCore/Bridge/AppLaunch.h"

namespace quorvel {

namespace {

/// `word` as one shell word: unchanged when it holds only characters the shell leaves alone, else in single
/// quotes (an embedded quote written as '\'').
std::string shellWord(std::string_view word) {
    const bool plain =
        !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-+.,/:@%") == std::string_view::npos;
    if (plain) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (char character : word) {
        if (character == '\'') {
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    quoted += '\'';
    return quoted;
}

} // namespace

bool AppLaunch::hasDisplay(const BridgeProtocol::VariableLookup& variable) {
    for (std::string_view name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (std::optional<std::string> value = variable(name); value && !value->empty()) {
            return true;
        }
    }
    return false;
}

AppLaunch AppLaunch::plan(std::string executable, const BridgeProtocol::VariableLookup& variable,
                          std::string_view home) {
    AppLaunch launch;
    launch.executable = std::move(executable);
    if (!hasDisplay(variable)) {
        launch.environment.emplace_back(headlessVariable, "1");
    }
    const std::optional<std::string> xdgDataHome = variable("XDG_DATA_HOME");
    launch.folder = BridgeProtocol::applicationFolder(
        home, xdgDataHome ? std::optional<std::string_view>(*xdgDataHome) : std::nullopt);
    launch.logFile = launch.folder + "/" + std::string(logFileName);
    return launch;
}

std::string AppLaunch::command() const {
    std::string line;
    for (const auto& [name, value] : environment) {
        line += name;
        line += '=';
        line += shellWord(value);
        line += ' ';
    }
    line += shellWord(executable);
    return line;
}

} // namespace quorvel
