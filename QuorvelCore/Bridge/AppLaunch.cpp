// How the bridge starts the application, and what it tells a person who must start it by hand.
#include "QuorvelCore/Bridge/AppLaunch.h"

#include "QuorvelCore/Support/LogLine.h"

#include <algorithm>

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

/// `text` on one line: its line breaks and tabs as spaces.
std::string oneLine(std::string text) {
    std::ranges::replace_if(
        text, [](char character) { return character == '\n' || character == '\r' || character == '\t'; },
        ' ');
    return text;
}

} // namespace

std::optional<std::string> AppLaunch::endReason(std::string_view logged) {
    constexpr std::string_view ownPrefix = "Quorvel: ";
    std::optional<std::string> reason;
    for (std::size_t start = 0; start < logged.size();) {
        const std::size_t end = std::min(logged.find('\n', start), logged.size());
        const std::string_view line = logged.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(ownPrefix)) {
            reason = std::string(line.substr(ownPrefix.size()));
            continue;
        }
        const std::optional<LogLine::Read> read = LogLine::read(line);
        if (!read || read->level != LogLine::Level::error) {
            continue;
        }
        std::string sentence = oneLine(read->field("error").value_or(read->message));
        if (auto advice = read->field("advice"); advice && !advice->empty()) {
            *advice = oneLine(*advice);
            // The advice follows as a sentence of its own.
            if ((*advice)[0] >= 'a' && (*advice)[0] <= 'z') {
                (*advice)[0] = static_cast<char>((*advice)[0] - 'a' + 'A');
            }
            sentence = closedSentence(sentence) + " " + *advice;
        }
        reason = std::move(sentence);
    }
    return reason;
}

std::string AppLaunch::closedSentence(std::string_view text) {
    std::string closed(text);
    if (closed.empty() || (closed.back() != '.' && closed.back() != '!' && closed.back() != '?')) {
        closed += '.';
    }
    return closed;
}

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
