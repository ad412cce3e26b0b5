#include "QuorvelCore/Support/Instant.h"

#include <chrono>
#include <mutex>
#include <optional>

#include <date/date.h>
#include <date/tz.h>

#include <cstdlib>

namespace quorvel {

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

Instant utcInstant(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    auto days = date::sys_days{date::year{year} / date::month{month} / date::day{day}};
    auto time = days + std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
    return Instant{std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch())};
}

double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    try {
        const date::time_zone* zone = date::locate_zone(identifier);
        return TimeZone(zone, std::string(identifier));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = [] {
        if (auto named = TimeZone::named("UTC")) {
            return *named;
        }
        return TimeZone(nullptr, "UTC");
    }();
    return zone;
}

TimeZone TimeZone::current() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        if (name.front() == ':') {
            name.remove_prefix(1);
        }
        if (auto zone = named(name)) {
            return *zone;
        }
    }
    // The system's zone is read from /etc/localtime (a readlink and a path walk); a reading is reused for a
    // second, so that a change of zone still shows soon while busy answering does not walk the path each
    // time.
    struct Reading {
        std::chrono::steady_clock::time_point at;
        std::optional<TimeZone> zone;
    };
    static std::mutex lock;
    static Reading last;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(lock);
        if (last.zone && now - last.at < std::chrono::seconds(1)) {
            return *last.zone;
        }
    }
    TimeZone zone = utc();
    try {
        const date::time_zone* system = date::current_zone();
        zone = TimeZone(system, std::string(system->name()));
    } catch (const std::exception&) {
        // No readable system zone: UTC.
    }
    std::lock_guard guard(lock);
    last = Reading{now, zone};
    return zone;
}

std::int32_t TimeZone::offsetSeconds(Instant instant) const {
    if (zone_ == nullptr) {
        return 0;
    }
    auto info = zone_->get_info(std::chrono::floor<std::chrono::seconds>(instant));
    return static_cast<std::int32_t>(info.offset.count());
}

TimeZone::OffsetSpan TimeZone::offsetSpan(Instant instant) const {
    if (zone_ == nullptr) {
        return {Instant::min(), Instant::max(), 0};
    }
    auto info = zone_->get_info(std::chrono::floor<std::chrono::seconds>(instant));
    auto clamp = [](date::sys_seconds s) {
        using std::chrono::microseconds;
        constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(microseconds::max()).count();
        auto count = s.time_since_epoch().count();
        if (count >= limit) {
            return Instant::max();
        }
        if (count <= -limit) {
            return Instant::min();
        }
        return Instant{std::chrono::duration_cast<microseconds>(s.time_since_epoch())};
    };
    return {clamp(info.begin), clamp(info.end), static_cast<std::int32_t>(info.offset.count())};
}

namespace iso8601 {
namespace {

bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    int result = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

char* appendDigits(char* out, long long value, int width) {
    char buffer[24];
    int length = 0;
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        buffer[length++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) {
        *out++ = '-';
    }
    for (int i = length; i < width; ++i) {
        *out++ = '0';
    }
    while (length > 0) {
        *out++ = buffer[--length];
    }
    return out;
}

} // namespace

std::optional<Instant> parse(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    int offset = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours, offsetMinutes;
        if (!digits(zone, 1, 2, offsetHours) || !digits(zone, 4, 2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = (offsetHours * 60 + offsetMinutes) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                             date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    auto local = date::sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                 std::chrono::seconds{second} - std::chrono::seconds{offset};
    const Instant instant{std::chrono::duration_cast<std::chrono::microseconds>(local.time_since_epoch())};
    if (!writable(instant, 0)) {
        return std::nullopt;
    }
    return instant;
}

bool writable(Instant instant, std::int32_t offsetSeconds) {
    const auto days = std::chrono::floor<date::days>(std::chrono::floor<std::chrono::seconds>(instant) +
                                                     std::chrono::seconds{offsetSeconds});
    const date::year year = date::year_month_day{days}.year();
    return year >= date::year{firstYear} && year <= date::year{lastYear};
}

bool writable(Instant instant, const TimeZone& zone) {
    return writable(instant, 0) && writable(instant, zone.offsetSeconds(instant));
}

std::size_t formatTo(char* out, Instant instant, std::int32_t offsetSeconds) {
    char* p = out;
    auto seconds = std::chrono::floor<std::chrono::seconds>(instant) + std::chrono::seconds{offsetSeconds};
    auto days = std::chrono::floor<date::days>(seconds);
    date::year_month_day ymd{days};
    date::hh_mm_ss<std::chrono::seconds> time{seconds - days};
    p = appendDigits(p, static_cast<int>(ymd.year()), 4);
    *p++ = '-';
    p = appendDigits(p, static_cast<unsigned>(ymd.month()), 2);
    *p++ = '-';
    p = appendDigits(p, static_cast<unsigned>(ymd.day()), 2);
    *p++ = 'T';
    p = appendDigits(p, time.hours().count(), 2);
    *p++ = ':';
    p = appendDigits(p, time.minutes().count(), 2);
    *p++ = ':';
    p = appendDigits(p, time.seconds().count(), 2);
    if (offsetSeconds == 0) {
        *p++ = 'Z';
        return static_cast<std::size_t>(p - out);
    }
    *p++ = offsetSeconds < 0 ? '-' : '+';
    int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    // Offsets with seconds (historic local mean time) are written to the minute.
    p = appendDigits(p, magnitude / 3600, 2);
    *p++ = ':';
    p = appendDigits(p, (magnitude % 3600) / 60, 2);
    return static_cast<std::size_t>(p - out);
}

std::string format(Instant instant, const TimeZone& zone) {
    char buffer[maxFormattedLength];
    return std::string(buffer, formatTo(buffer, instant, zone.offsetSeconds(instant)));
}

} // namespace iso8601
} // namespace quorvel
