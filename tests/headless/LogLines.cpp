/*
 * Searches log text by parsing it a line at a time and stopping at the first match; lines that do
 * not parse are passed over.
 */
#include "LogLines.h"

#include <sstream>

namespace quorvel::headless::LogLines {

std::optional<LogLine::Read> find(const std::string& stream, std::string_view level,
                                  std::string_view message) {
    // Any level other than "error" is looked up as info.
    const LogLine::Level wanted = level == "error" ? LogLine::Level::error : LogLine::Level::info;
    std::istringstream lines(stream);
    std::string line;
    while (std::getline(lines, line)) {
        std::optional<LogLine::Read> read = LogLine::read(line);
        if (read && read->level == wanted && read->message == message) {
            return read;
        }
    }
    return std::nullopt;
}

} // namespace quorvel::headless::LogLines
