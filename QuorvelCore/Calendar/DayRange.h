#pragma once

#include "QuorvelCore/Calendar/DayRangeError.h"
#include "QuorvelCore/Calendar/LocalCalendar.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Whole local days from a first to a last day, as the half-open span [start, end).
struct DayRange {
    /// The start of the first day.
    Instant start;
    /// The start of the day after the last day.
    Instant end;
    /// The first day's text as the caller gave it.
    std::string fromDay;
    /// The last day's text as the caller gave it, or `fromDay` when none was given.
    std::string toDay;

    /// The most days a range may cover, both ends included.
    static constexpr std::int64_t maxDays = 366;

    /// Reads the YYYY-MM-DD day texts in `calendar`. Throws `DayRangeError`; the first failing check wins
    /// (the first day, the last day, their order, the length).
    DayRange(const std::string& fromDay, const std::optional<std::string>& toDay,
             const LocalCalendar& calendar);

    /// Whether an event from `eventStart` to `eventEnd` shares time with the range (touching ends do not
    /// count).
    bool overlaps(Instant eventStart, Instant eventEnd) const { return eventStart < end && eventEnd > start; }

    bool operator==(const DayRange&) const = default;

private:
    /// The start of the day `text` names, or nothing when it is not a calendar day.
    static std::optional<Instant> parseDay(std::string_view text, const LocalCalendar& calendar);
};

} // namespace quorvel
