#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class CalendarAccessCase { noSuchCalendar, noSuchEvent, saveFailed, denied, writeOnly, unreachable };

/// Why a calendar operation could not be done; `what()` tells the user what to do about it.
/// `detail()`: the calendar title, event identifier or store error text carried; empty for `denied`,
/// `writeOnly` and `unreachable`.
class CalendarAccessError : public CaseError<CalendarAccessCase> {
public:
    /// No calendar has the title `name`.
    static CalendarAccessError noSuchCalendar(const std::string& name);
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

    bool operator==(const CalendarAccessError& other) const { return sameCase(other); }

private:
    CalendarAccessError(Case kind, std::string message, std::string detail)
        : CaseError(kind, std::move(detail), std::move(message)) {}
};

} // namespace quorvel
