#include "QuorvelCore/Encoding/ResponseEncoding.h"

#include <date/date.h>

#include <cstdio>
#include <stdexcept>

namespace quorvel::ResponseEncoding {

std::string withField(std::string answer, std::string_view key, std::string_view value) {
    if (answer.size() < 2 || answer.front() != '{' || answer.back() != '}') {
        throw std::logic_error("An answer to add a field to is no object.");
    }
    JsonWriter writer(TimeZone::utc());
    writer.value(value);
    const std::string member = "  \"" + std::string(key) + "\": " + writer.text();
    if (answer == "{}") {
        return "{\n" + member + "\n}";
    }
    // Two spaces open each top-level member's line and no deeper one; texts hold no raw line break.
    constexpr std::string_view memberStart = "\n  \"";
    for (std::size_t at = answer.find(memberStart); at != std::string::npos;
         at = answer.find(memberStart, at + 1)) {
        const std::size_t nameStart = at + memberStart.size();
        const std::string_view name =
            std::string_view(answer).substr(nameStart, answer.find('"', nameStart) - nameStart);
        if (name == key) {
            throw std::logic_error("The answer already has \"" + std::string(key) + "\".");
        }
        if (key < name) {
            answer.insert(at + 1, member + ",\n");
            return answer;
        }
    }
    answer.insert(answer.size() - 2, ",\n" + member);
    return answer;
}

std::string dayString(Instant instant, const TimeZone& timeZone) {
    auto local = std::chrono::floor<std::chrono::seconds>(instant) +
                 std::chrono::seconds{timeZone.offsetSeconds(instant)};
    date::year_month_day ymd{std::chrono::floor<date::days>(local)};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

} // namespace quorvel::ResponseEncoding
