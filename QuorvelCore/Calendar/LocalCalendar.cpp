#include "QuorvelCore/Calendar/LocalCalendar.h"

#include <date/date.h>
#include <date/tz.h>

namespace quorvel {
namespace {

using std::chrono::seconds;

Instant toInstant(date::sys_seconds time) {
    return Instant{std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch())};
}

const date::time_zone* locate(const TimeZone& zone) {
    try {
        return date::locate_zone(zone.identifier());
    } catch (const std::exception&) {
        return nullptr; // only the built-in UTC fallback lacks a database entry
    }
}

std::optional<date::year_month_day> civilDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                             date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return ymd;
}

} // namespace

LocalCalendar::LocalCalendar(TimeZone timeZone)
    : timeZone_(std::move(timeZone))
    , zone_(locate(timeZone_)) {}

LocalCalendar LocalCalendar::current() {
    return LocalCalendar(TimeZone::current());
}

LocalCalendar::DateTime LocalCalendar::dateTime(Instant instant) const {
    auto local = std::chrono::floor<seconds>(instant) + seconds{timeZone_.offsetSeconds(instant)};
    auto days = std::chrono::floor<date::days>(local);
    date::year_month_day ymd{days};
    date::hh_mm_ss<seconds> time{local - days};
    return DateTime{static_cast<int>(ymd.year()),
                    static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())),
                    static_cast<int>(time.hours().count()),
                    static_cast<int>(time.minutes().count()),
                    static_cast<int>(time.seconds().count())};
}

std::optional<Instant> LocalCalendar::startOfDay(int year, int month, int day) const {
    auto ymd = civilDate(year, month, day);
    if (!ymd) {
        return std::nullopt;
    }
    return startOfCivilDay(date::local_days{*ymd}.time_since_epoch().count());
}

Instant LocalCalendar::startOfDay(Instant instant) const {
    auto local = std::chrono::floor<seconds>(instant) + seconds{timeZone_.offsetSeconds(instant)};
    return startOfCivilDay(std::chrono::floor<date::days>(local).time_since_epoch().count());
}

Instant LocalCalendar::startOfNextDay(Instant instant) const {
    auto local = std::chrono::floor<seconds>(instant) + seconds{timeZone_.offsetSeconds(instant)};
    return startOfCivilDay(std::chrono::floor<date::days>(local).time_since_epoch().count() + 1);
}

Instant LocalCalendar::startOfCivilDay(std::int64_t daysSinceEpoch) const {
    date::local_seconds midnight{date::local_days{date::days{daysSinceEpoch}}.time_since_epoch()};
    date::sys_seconds naive{midnight.time_since_epoch()};
    if (zone_ == nullptr) {
        return toInstant(naive);
    }
    auto info = zone_->get_info(midnight);
    if (info.result == date::local_info::nonexistent) {
        // Midnight falls in a forward shift: the day begins where the shift ends.
        return toInstant(info.second.begin);
    }
    return toInstant(naive - info.first.offset);
}

std::optional<Instant> LocalCalendar::instant(const DateTime& local) const {
    auto ymd = civilDate(local.year, local.month, local.day);
    if (!ymd || local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 ||
        local.second < 0 || local.second > 59) {
        return std::nullopt;
    }
    date::local_seconds wallClock = date::local_days{*ymd} + std::chrono::hours{local.hour} +
                                    std::chrono::minutes{local.minute} + seconds{local.second};
    date::sys_seconds naive{wallClock.time_since_epoch()};
    if (zone_ == nullptr) {
        return toInstant(naive);
    }
    // Unique and repeated times take the offset in force before them; a skipped time read with that same
    // offset lands after the shift, moved forward by its length.
    auto info = zone_->get_info(wallClock);
    return toInstant(naive - info.first.offset);
}

} // namespace quorvel
