#include "LogLines.h"

#include "QuorvelCore/Support/HexDigit.h"

#include <sstream>

namespace quorvel::headless::LogLines {

std::optional<std::string> find(const std::string& stream, std::string_view level, std::string_view message) {
    const std::string marker = " " + std::string(level) + ": " + std::string(message);
    std::istringstream lines(stream);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t after = at + marker.size();
        if (after == line.size() || line[after] == ' ') {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<std::string> field(const std::string& line, std::string_view key) {
    const std::string marker = " " + std::string(key) + "=";
    const auto at = line.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::size_t n = at + marker.size();
    if (n >= line.size() || line[n] != '"') {
        const auto end = line.find(' ', n);
        return line.substr(n, end == std::string::npos ? std::string::npos : end - n);
    }
    std::string value;
    for (++n; n < line.size() && line[n] != '"'; ++n) {
        if (line[n] != '\\' || n + 1 >= line.size()) {
            value.push_back(line[n]);
            continue;
        }
        const char escaped = line[++n];
        switch (escaped) {
        case 'n':
            value.push_back('\n');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'x':
            if (n + 2 < line.size()) {
                value.push_back(
                    static_cast<char>(hexDigitValue(line[n + 1]) * 16 + hexDigitValue(line[n + 2])));
                n += 2;
            }
            break;
        default:
            value.push_back(escaped);
        }
    }
    return value;
}

} // namespace quorvel::headless::LogLines
