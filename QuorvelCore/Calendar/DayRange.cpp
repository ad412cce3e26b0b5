// Whole local days from a first to a last day, read from the caller's day texts.
#include "QuorvelCore/Calendar/DayRange.h"

#include <date/date.h>

#include <array>

namespace quorvel {
namespace {

/// ASCII digits with an optional leading "+", exactly `length` characters in all.
std::optional<int> number(std::string_view field, std::size_t length) {
    if (field.size() != length) {
        return std::nullopt;
    }
    std::size_t position = field.front() == '+' ? 1 : 0;
    if (position == field.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (; position < field.size(); ++position) {
        char c = field[position];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int64_t civilDayNumber(const LocalCalendar::DateTime& local) {
    return date::sys_days{date::year{local.year} / local.month / local.day}.time_since_epoch().count();
}

} // namespace

std::optional<Instant> DayRange::parseDay(std::string_view text, const LocalCalendar& calendar) {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    std::size_t begin = 0;
    while (true) {
        std::size_t dash = text.find('-', begin);
        if (count == fields.size()) {
            return std::nullopt;
        }
        fields[count++] =
            text.substr(begin, dash == std::string_view::npos ? std::string_view::npos : dash - begin);
        if (dash == std::string_view::npos) {
            break;
        }
        begin = dash + 1;
    }
    if (count != 3) {
        return std::nullopt;
    }
    // Every accepted field is ASCII, so its byte length is its length in characters.
    auto year = number(fields[0], 4);
    auto month = number(fields[1], 2);
    auto day = number(fields[2], 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    auto start = calendar.startOfDay(*year, *month, *day);
    if (!start) {
        return std::nullopt;
    }
    // A day that the zone skips altogether begins on the next day: refuse it.
    LocalCalendar::DateTime local = calendar.dateTime(*start);
    if (local.year != *year || local.month != *month || local.day != *day) {
        return std::nullopt;
    }
    return start;
}

DayRange::DayRange(const std::string& fromText, const std::optional<std::string>& toText,
                   const LocalCalendar& calendar)
    : fromDay(fromText)
    , toDay(toText.value_or(fromText)) {
    auto first = parseDay(fromDay, calendar);
    if (!first) {
        throw DayRangeError::badDay(fromDay);
    }
    auto last = parseDay(toDay, calendar);
    if (!last) {
        throw DayRangeError::badDay(toDay);
    }
    if (*first > *last) {
        throw DayRangeError::reversed(fromDay, toDay);
    }
    std::int64_t days =
        civilDayNumber(calendar.dateTime(*last)) - civilDayNumber(calendar.dateTime(*first)) + 1;
    if (days > maxDays) {
        throw DayRangeError::tooLong(days);
    }
    start = *first;
    end = calendar.startOfNextDay(*last);
}

} // namespace quorvel
