#include "QuorvelCore/Calendar/CalendarAccessError.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/SystemReach.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {

CalendarAccessError CalendarAccessError::noSuchCalendar(const std::string& name) {
    return CalendarAccessError(
        Case::noSuchCalendar,
        "There is no calendar named \"" + name +
            "\". Leave the calendar out to use the default, or use one of the calendars "
            "that appears in calendar_events results.",
        name);
}

CalendarAccessError CalendarAccessError::noSuchCalendar(const std::string& name,
                                                        std::vector<std::string> calendars) {
    const auto before = [](const std::string& a, const std::string& b) {
        return unicode::compareText(a, b) < 0;
    };
    const auto same = [](const std::string& a, const std::string& b) {
        return unicode::compareText(a, b) == 0;
    };
    std::sort(calendars.begin(), calendars.end(), before);
    calendars.erase(std::unique(calendars.begin(), calendars.end(), same), calendars.end());
    const std::string named = "There is no calendar named \"" + name + "\"";
    if (calendars.empty()) {
        return CalendarAccessError(Case::noSuchCalendar, named + "; there are no calendars.", name);
    }
    const bool one = calendars.size() == 1;
    for (std::string& calendar : calendars) {
        calendar = "\"" + calendar + "\"";
    }
    return CalendarAccessError(
        Case::noSuchCalendar,
        named + ". The " + (one ? "calendar is " : "calendars are ") + InWords::list(calendars) + ".", name);
}

CalendarAccessError CalendarAccessError::noSuchEvent(const std::string& id) {
    return CalendarAccessError(Case::noSuchEvent,
                               "There is no event with id \"" + id +
                                   "\". Use calendar_events or calendar_today to find the event and its id.",
                               id);
}

CalendarAccessError CalendarAccessError::saveFailed(const std::string& storeError) {
    return CalendarAccessError(Case::saveFailed, "The event could not be saved: " + storeError, storeError);
}

CalendarAccessError CalendarAccessError::denied() {
    return CalendarAccessError(Case::denied,
                               "Quorvel does not have Calendar access. " + SystemReach::askAgain("Calendar") +
                                   " Then try again.",
                               {});
}

CalendarAccessError CalendarAccessError::writeOnly() {
    return CalendarAccessError(
        Case::writeOnly,
        "Quorvel has write-only Calendar access but needs full access to read events. " +
            SystemReach::askAgain("Calendar") + " Then try again.",
        {});
}

CalendarAccessError CalendarAccessError::unreachable() {
    return CalendarAccessError(Case::unreachable, SystemReach::cannotReach("Calendar"), {});
}

CalendarAccessError CalendarAccessError::endsBeforeStart(Instant start, Instant end, const TimeZone& zone) {
    const std::string startText = iso8601::format(start, zone);
    const std::string endText = iso8601::format(end, zone);
    return CalendarAccessError(Case::endsBeforeStart,
                               "The event would end before it starts: its end " + endText +
                                   " is before its start " + startText +
                                   ". Give an end at or after the start.",
                               startText + "/" + endText);
}

void requireEndNotBeforeStart(Instant start, Instant end) {
    if (end < start) {
        throw CalendarAccessError::endsBeforeStart(start, end, TimeZone::current());
    }
}

} // namespace quorvel
