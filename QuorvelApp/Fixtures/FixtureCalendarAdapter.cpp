// The calendar adapter of fake runs, over "calendar/events.json" and the changes made since.
#include "QuorvelApp/Fixtures/FixtureCalendarAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Calendar/CalendarAccessError.h"

#include <string>

namespace quorvel {

namespace {

/// Absent keeps the stored value, the empty text removes it, any other text replaces it.
void applyRemovable(std::optional<std::string>& stored, const std::optional<std::string>& patch) {
    if (!patch) {
        return;
    }
    if (patch->empty()) {
        stored.reset();
    } else {
        stored = *patch;
    }
}

} // namespace

FixtureCalendarAdapter::FixtureCalendarAdapter(const std::filesystem::path& fixtureDirectory)
    : allEvents_(loadFixture<std::vector<EventSummary>>(fixtureDirectory, "calendar", "events.json"))
    , calendars_{defaultCalendar} {
    for (const EventSummary& event : allEvents_) {
        if (!FixtureText::listed(calendars_, event.calendar)) {
            calendars_.push_back(event.calendar);
        }
    }
}

const std::string& FixtureCalendarAdapter::calendarNamed(const std::string& name) const {
    for (const std::string& calendar : calendars_) {
        if (FixtureText::same(calendar, name)) {
            return calendar;
        }
    }
    throw CalendarAccessError::noSuchCalendar(name, calendars_);
}

std::vector<EventSummary> FixtureCalendarAdapter::events(Instant start, Instant end) {
    std::lock_guard lock(mutex_);
    std::vector<EventSummary> overlapping;
    for (const EventSummary& event : allEvents_) {
        if (event.start < end && event.end > start) {
            overlapping.push_back(event);
        }
    }
    return overlapping;
}

EventSummary FixtureCalendarAdapter::createEvent(const EventDraft& draft) {
    std::lock_guard lock(mutex_);
    const std::string calendar = draft.calendar ? calendarNamed(*draft.calendar) : defaultCalendar;
    ++createdCount_;
    EventSummary event{createdIdPrefix + std::to_string(createdCount_),
                       draft.title,
                       calendar,
                       draft.start,
                       draft.end,
                       draft.isAllDay,
                       draft.location,
                       draft.notes};
    allEvents_.push_back(event);
    return event;
}

EventSummary FixtureCalendarAdapter::updateEvent(const EventPatch& patch) {
    std::lock_guard lock(mutex_);
    for (EventSummary& event : allEvents_) {
        if (!event.id || !FixtureText::same(*event.id, patch.id)) {
            continue;
        }
        EventSummary changed = event;
        if (patch.title) {
            changed.title = *patch.title;
        }
        if (patch.calendar) {
            changed.calendar = calendarNamed(*patch.calendar);
        }
        if (patch.start) {
            changed.start = *patch.start;
        }
        if (patch.end) {
            changed.end = *patch.end;
        }
        if (patch.isAllDay) {
            changed.isAllDay = *patch.isAllDay;
        }
        applyRemovable(changed.location, patch.location);
        applyRemovable(changed.notes, patch.notes);
        requireEndNotBeforeStart(changed.start, changed.end);
        event = changed;
        return changed;
    }
    throw CalendarAccessError::noSuchEvent(patch.id);
}

} // namespace quorvel
