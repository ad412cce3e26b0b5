#include "QuorvelCore/Bridge/AppLaunch.h"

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

/// Where the fields of a log line's text begin: the first " key=" after its message, else its end.
std::size_t firstField(std::string_view text) {
    for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() &&
               ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) {
            ++end;
        }
        if (end > at + 1 && end < text.size() && text[end] == '=') {
            return at;
        }
    }
    return text.size();
}

/// The value of `key` among a log line's fields ("key=value" or key="quoted \"value\""), or nothing.
std::optional<std::string> fieldOf(std::string_view fields, std::string_view key) {
    const std::string marker = " " + std::string(key) + "=";
    std::size_t at = 0;
    // A quoted value may hold the marker's text: fields are walked from the start.
    while ((at = fields.find(' ', at)) != std::string_view::npos) {
        const bool match = fields.substr(at, marker.size()) == marker;
        std::size_t start = at + 1;
        const std::size_t equals = fields.find('=', start);
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t next = equals + 1;
        std::string value;
        if (next < fields.size() && fields[next] == '"') {
            for (++next; next < fields.size() && fields[next] != '"'; ++next) {
                if (fields[next] == '\\' && next + 1 < fields.size()) {
                    const char escaped = fields[++next];
                    value.push_back(escaped == 'n' ? ' ' : escaped == 't' ? ' ' : escaped);
                } else {
                    value.push_back(fields[next]);
                }
            }
            ++next;
        } else {
            const std::size_t end = std::min(fields.find(' ', next), fields.size());
            value = std::string(fields.substr(next, end - next));
            next = end;
        }
        if (match) {
            return value;
        }
        at = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> AppLaunch::endReason(std::string_view logged) {
    constexpr std::string_view ownPrefix = "Quorvel: ";
    constexpr std::string_view errorLevel = " error: ";
    std::optional<std::string> reason;
    for (std::size_t start = 0; start < logged.size();) {
        const std::size_t end = std::min(logged.find('\n', start), logged.size());
        const std::string_view line = logged.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(ownPrefix)) {
            reason = std::string(line.substr(ownPrefix.size()));
            continue;
        }
        // "<time> <label> error: <message> key=value ...": the level follows the first two words.
        const std::size_t label = line.find(' ');
        const std::size_t level = label == std::string_view::npos ? label : line.find(' ', label + 1);
        if (level == std::string_view::npos || line.substr(level, errorLevel.size()) != errorLevel) {
            continue;
        }
        const std::string_view body = line.substr(level + errorLevel.size() - 1);
        const std::string_view fields = body.substr(firstField(body));
        std::string sentence =
            fieldOf(fields, "error").value_or(std::string(body.substr(1, body.size() - fields.size() - 1)));
        if (auto advice = fieldOf(fields, "advice"); advice && !advice->empty()) {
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
