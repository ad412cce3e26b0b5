#include "QuorvelCore/Encoding/ResponseEncoding.h"

#include <date/date.h>

#include <cstdio>

namespace quorvel::ResponseEncoding {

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
