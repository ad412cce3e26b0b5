#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// Why a calendar operation could not be done; `what()` tells the user what to do about it.
class CalendarAccessError : public Error {
public:
    enum class Case { noSuchCalendar, noSuchEvent, saveFailed, denied, writeOnly };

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

    Case kind() const { return kind_; }
    /// The calendar title, event identifier or store error text carried; empty for `denied` and `writeOnly`.
    const std::string& detail() const { return detail_; }

    bool operator==(const CalendarAccessError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

private:
    CalendarAccessError(Case kind, std::string message, std::string detail)
        : Error(std::move(message))
        , kind_(kind)
        , detail_(std::move(detail)) {}

    Case kind_;
    std::string detail_;
};

} // namespace quorvel
