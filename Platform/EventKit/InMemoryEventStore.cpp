/*
 * Keeps calendars, events and reminders in vectors, whose order is the store's order, and guards
 * all state with one mutex. The public methods here take the lock and then use private helpers
 * that expect it held; the mutex is not recursive, so a public method must not call another while
 * holding it. Items keep the calendar they were given, and each read looks it up again by
 * identifier, so a removed calendar disappears from its items at the next read. Saves check
 * everything first and only then change the store.
 */
#include "Platform/EventKit/InMemoryEventStore.h"

#include <algorithm>

namespace quorvel::platform {
namespace {

EventKitError noCalendar() {
    return EventKitError(InMemoryEventStore::errorDomain, InMemoryEventStore::noCalendarCode,
                         "No calendar has been set.");
}

EventKitError datesInverted() {
    return EventKitError(InMemoryEventStore::errorDomain, InMemoryEventStore::datesInvertedCode,
                         "The start date must be before the end date.");
}

} // namespace

void InMemoryEventStore::setAuthorizationStatus(EventKitEntityType type, EventKitAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    access(type).status = status;
}

void InMemoryEventStore::setAccessAnswer(EventKitEntityType type, EventKitAccessAnswer answer) {
    std::lock_guard lock(mutex_);
    access(type).answer = std::move(answer);
}

void InMemoryEventStore::setAccessPrompt(AccessPrompt prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = std::move(prompt);
}

int InMemoryEventStore::accessRequestCount(EventKitEntityType type) const {
    std::lock_guard lock(mutex_);
    return access(type).requests;
}

EventKitCalendar InMemoryEventStore::addCalendar(EventKitEntityType type, std::string title) {
    std::lock_guard lock(mutex_);
    // One counter serves calendars, events and reminders: a first calendar gets "calendar-1" and
    // an event added next "event-2".
    EventKitCalendar calendar{"calendar-" + std::to_string(nextIdentifier_++), std::move(title)};
    calendars_.push_back({type, calendar});
    return calendar;
}

void InMemoryEventStore::removeCalendar(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // Items and defaults that name the calendar are not touched; their lookups simply find none
    // from now on.
    std::erase_if(calendars_,
                  [&](const StoredCalendar& stored) { return stored.calendar.identifier == identifier; });
}

void InMemoryEventStore::setDefaultCalendar(EventKitEntityType type, std::optional<std::string> identifier) {
    // The identifier is not checked here; one that matches no calendar of this type makes the
    // default read as none.
    std::lock_guard lock(mutex_);
    (type == EventKitEntityType::event ? defaultEventCalendar_ : defaultReminderList_) =
        std::move(identifier);
}

EventKitEvent InMemoryEventStore::addEvent(EventKitEvent event) {
    std::lock_guard lock(mutex_);
    // A given identifier is kept, even if another event already has it; `event` then finds the one
    // added first.
    if (!event.eventIdentifier) {
        event.eventIdentifier = "event-" + std::to_string(nextIdentifier_++);
    }
    events_.push_back(event);
    // Returns what a later read would show: an unknown calendar comes back as none, although the
    // stored copy still names it.
    return readEvent(event);
}

EventKitReminder InMemoryEventStore::addReminder(EventKitReminder reminder) {
    std::lock_guard lock(mutex_);
    // An empty string marks a missing identifier here, where events use an empty optional.
    if (reminder.calendarItemIdentifier.empty()) {
        reminder.calendarItemIdentifier = "reminder-" + std::to_string(nextIdentifier_++);
    }
    reminders_.push_back(reminder);
    return readReminder(reminder);
}

void InMemoryEventStore::failNextSave(EventKitError error) {
    std::lock_guard lock(mutex_);
    // Holds one failure only: a second call before the next save replaces the first.
    nextSaveFailure_ = std::move(error);
}

int InMemoryEventStore::saveCount() const {
    std::lock_guard lock(mutex_);
    return saveCount_;
}

std::optional<EventKitSpan> InMemoryEventStore::lastSaveSpan() const {
    std::lock_guard lock(mutex_);
    return lastSaveSpan_;
}

EventKitAuthorizationStatus InMemoryEventStore::authorizationStatus(EventKitEntityType type) {
    std::lock_guard lock(mutex_);
    return access(type).status;
}

// Works in three steps: count the request and copy the prompt and prepared answer under the lock,
// ask the prompt without it, then lock again to record the result. The request is therefore
// counted before the prompt runs, and the status changes only after it has answered.
EventKitAccessAnswer InMemoryEventStore::requestFullAccess(EventKitEntityType type) {
    AccessPrompt prompt;
    EventKitAccessAnswer answer;
    {
        std::lock_guard lock(mutex_);
        ++access(type).requests;
        // The copy lets the prompt be replaced by another thread while this one is running.
        prompt = prompt_;
        answer = access(type).answer;
    }
    if (prompt) {
        answer = prompt(type); // the user's choice may take a while: never under the lock
    }
    std::lock_guard lock(mutex_);
    // An error wins over `granted`: the status then stays as it was, whatever the flag says.
    if (!answer.error) {
        access(type).status =
            answer.granted ? EventKitAuthorizationStatus::fullAccess : EventKitAuthorizationStatus::denied;
    }
    return answer;
}

std::vector<EventKitEvent> InMemoryEventStore::events(Instant start, Instant end) {
    std::lock_guard lock(mutex_);
    std::vector<EventKitEvent> found;
    for (const auto& stored : events_) {
        // Both ends are inclusive: for a span from 10 to 12, events from 8 to 10 and from 12 to 13
        // are found, one from 8 to 9 is not.
        if (stored.startDate <= end && stored.endDate >= start) {
            found.push_back(readEvent(stored));
        }
    }
    return found;
}

std::vector<EventKitReminder> InMemoryEventStore::reminders() {
    std::lock_guard lock(mutex_);
    std::vector<EventKitReminder> found;
    found.reserve(reminders_.size());
    for (const auto& stored : reminders_) {
        found.push_back(readReminder(stored));
    }
    return found;
}

std::vector<EventKitCalendar> InMemoryEventStore::calendars(EventKitEntityType type) {
    std::lock_guard lock(mutex_);
    std::vector<EventKitCalendar> found;
    for (const auto& stored : calendars_) {
        if (stored.type == type) {
            found.push_back(stored.calendar);
        }
    }
    return found;
}

std::optional<EventKitCalendar> InMemoryEventStore::defaultCalendarForNewEvents() {
    std::lock_guard lock(mutex_);
    if (!defaultEventCalendar_) {
        return std::nullopt;
    }
    // The lookup compares only type and identifier, so the title can stay empty; the result
    // carries the stored title.
    return calendarLocked(EventKitEntityType::event, EventKitCalendar{*defaultEventCalendar_, {}});
}

std::optional<EventKitCalendar> InMemoryEventStore::defaultCalendarForNewReminders() {
    std::lock_guard lock(mutex_);
    if (!defaultReminderList_) {
        return std::nullopt;
    }
    return calendarLocked(EventKitEntityType::reminder, EventKitCalendar{*defaultReminderList_, {}});
}

std::optional<EventKitEvent> InMemoryEventStore::event(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    for (const auto& stored : events_) {
        if (stored.eventIdentifier == identifier) {
            return readEvent(stored);
        }
    }
    return std::nullopt;
}

std::optional<EventKitCalendarItem> InMemoryEventStore::calendarItem(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // Events are searched first, so an event wins over a reminder with the same identifier.
    for (const auto& stored : events_) {
        if (stored.eventIdentifier == identifier) {
            return readEvent(stored);
        }
    }
    for (const auto& stored : reminders_) {
        if (stored.calendarItemIdentifier == identifier) {
            return readReminder(stored);
        }
    }
    return std::nullopt;
}

// Checks run in a fixed order: injected failure, calendar, dates. An early return leaves the
// items, the save count and the caller's event unchanged; an injected failure is used up even if a
// later check would also have refused the event.
std::optional<EventKitError> InMemoryEventStore::saveEvent(EventKitEvent& event, EventKitSpan span) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeInjectedFailure()) {
        return failure;
    }
    auto calendar = calendarLocked(EventKitEntityType::event, event.calendar);
    if (!calendar) {
        return noCalendar();
    }
    // Equal start and end dates pass.
    if (event.endDate < event.startDate) {
        return datesInverted();
    }
    // The work is done on a copy, so the caller's event changes only once the save has succeeded.
    EventKitEvent saved = event;
    saved.calendar = calendar;
    if (!saved.eventIdentifier) {
        saved.eventIdentifier = "event-" + std::to_string(nextIdentifier_++);
    }
    auto existing = std::find_if(events_.begin(), events_.end(), [&](const EventKitEvent& stored) {
        return stored.eventIdentifier == saved.eventIdentifier;
    });
    // An identifier the store does not know is not an error: the event is added under it.
    if (existing == events_.end()) {
        events_.push_back(saved);
    } else {
        *existing = saved;
    }
    ++saveCount_;
    lastSaveSpan_ = span;
    // Gives the caller the new identifier and the calendar as the store holds it, with its current
    // title.
    event = saved;
    return std::nullopt;
}

// Follows the same path as `saveEvent`, but has no dates to check and leaves `lastSaveSpan_`
// alone.
std::optional<EventKitError> InMemoryEventStore::saveReminder(EventKitReminder& reminder) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeInjectedFailure()) {
        return failure;
    }
    auto list = calendarLocked(EventKitEntityType::reminder, reminder.calendar);
    if (!list) {
        return noCalendar();
    }
    EventKitReminder saved = reminder;
    saved.calendar = list;
    if (saved.calendarItemIdentifier.empty()) {
        saved.calendarItemIdentifier = "reminder-" + std::to_string(nextIdentifier_++);
    }
    auto existing = std::find_if(reminders_.begin(), reminders_.end(), [&](const EventKitReminder& stored) {
        return stored.calendarItemIdentifier == saved.calendarItemIdentifier;
    });
    if (existing == reminders_.end()) {
        reminders_.push_back(saved);
    } else {
        *existing = saved;
    }
    ++saveCount_;
    reminder = saved;
    return std::nullopt;
}

// Returns the store's own entry, not the one passed in, so the title is current. The type must
// match too: an event that names a reminders list gets none.
std::optional<EventKitCalendar>
InMemoryEventStore::calendarLocked(EventKitEntityType type,
                                   const std::optional<EventKitCalendar>& calendar) const {
    if (!calendar) {
        return std::nullopt;
    }
    for (const auto& stored : calendars_) {
        if (stored.type == type && stored.calendar.identifier == calendar->identifier) {
            return stored.calendar;
        }
    }
    return std::nullopt;
}

EventKitEvent InMemoryEventStore::readEvent(const EventKitEvent& stored) const {
    EventKitEvent event = stored;
    event.calendar = calendarLocked(EventKitEntityType::event, stored.calendar);
    return event;
}

EventKitReminder InMemoryEventStore::readReminder(const EventKitReminder& stored) const {
    EventKitReminder reminder = stored;
    reminder.calendar = calendarLocked(EventKitEntityType::reminder, stored.calendar);
    return reminder;
}

std::optional<EventKitError> InMemoryEventStore::takeInjectedFailure() {
    std::optional<EventKitError> failure = std::move(nextSaveFailure_);
    // A moved-from optional still counts as filled, so without the reset every later save would
    // fail too.
    nextSaveFailure_.reset();
    return failure;
}

} // namespace quorvel::platform
