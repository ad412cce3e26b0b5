#pragma once

#include "QuorvelCore/Support/CaseError.h"
#include "QuorvelCore/Support/Instant.h"

#include <string>
#include <vector>

namespace quorvel {

enum class CalendarAccessCase {
    noSuchCalendar,
    noSuchEvent,
    saveFailed,
    denied,
    writeOnly,
    unreachable,
    endsBeforeStart
};

/// Why a calendar operation could not be done; `what()` tells the user what to do about it.
/// `detail()`: the calendar title, event identifier or store error text carried, or the start and end of
/// `endsBeforeStart` as an ISO 8601 interval ("start/end"); empty for `denied`, `writeOnly` and
/// `unreachable`.
class CalendarAccessError : public CaseError<CalendarAccessCase> {
public:
    /// No calendar has the title `name`.
    static CalendarAccessError noSuchCalendar(const std::string& name);
    /// No calendar has the title `name`; the sentence names `calendars`, the titles there are, in text order
    /// and each once.
    static CalendarAccessError noSuchCalendar(const std::string& name, std::vector<std::string> calendars);
    /// No event has the identifier `id`.
    static CalendarAccessError noSuchEvent(const std::string& id);
    /// The store refused to save; `storeError` is the store error's text.
    static CalendarAccessError saveFailed(const std::string& storeError);
    /// No access to calendars.
    static CalendarAccessError denied();
    /// Only write access to calendars.
    static CalendarAccessError writeOnly();
    /// This system has no calendars Quorvel can reach.
    static CalendarAccessError unreachable();
    /// The event would end before it starts; both instants are written in `zone`.
    static CalendarAccessError endsBeforeStart(Instant start, Instant end, const TimeZone& zone);

    bool operator==(const CalendarAccessError& other) const { return sameCase(other); }

private:
    CalendarAccessError(Case kind, std::string message, std::string detail)
        : CaseError(kind, std::move(detail), std::move(message)) {}
};

/// Throws `endsBeforeStart`, written in the current time zone, when `end` comes before `start`, as a calendar
/// store refuses such an event; an event may end as it starts.
void requireEndNotBeforeStart(Instant start, Instant end);

} // namespace quorvel
