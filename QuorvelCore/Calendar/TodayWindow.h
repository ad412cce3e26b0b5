#pragma once

#include "QuorvelCore/Calendar/LocalCalendar.h"
#include "QuorvelCore/Support/Instant.h"

namespace quorvel {

/// The local day that holds a moment, as the half-open span [start, end).
struct TodayWindow {
    /// The start of the local day that holds the moment.
    Instant start;
    /// The start of the following day.
    Instant end;

    TodayWindow(Instant containing, const LocalCalendar& calendar)
        : start(calendar.startOfDay(containing))
        , end(calendar.startOfNextDay(containing)) {}

    /// Whether an event from `eventStart` to `eventEnd` shares time with the day (touching ends do not
    /// count).
    bool overlaps(Instant eventStart, Instant eventEnd) const { return eventStart < end && eventEnd > start; }

    bool operator==(const TodayWindow&) const = default;
};

} // namespace quorvel
