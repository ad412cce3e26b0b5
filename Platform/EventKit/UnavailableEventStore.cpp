/*
 * Answers each call at once with a fixed result and keeps no state, so calls need no lock and no
 * order. Reads come back empty, and both saves share one error.
 */
#include "Platform/EventKit/UnavailableEventStore.h"

namespace quorvel::platform {
namespace {

// The domain differs from the in-memory store's, so this code 1 does not compare equal to its
// missing-calendar error.
EventKitError unavailable() {
    return EventKitError(UnavailableEventStore::errorDomain, 1, UnavailableEventStore::unavailableMessage);
}

} // namespace

std::shared_ptr<EventStore> makeSystemEventStore() {
    return std::make_shared<UnavailableEventStore>();
}

EventKitAuthorizationStatus UnavailableEventStore::authorizationStatus(EventKitEntityType) {
    return EventKitAuthorizationStatus::restricted;
}

EventKitAccessAnswer UnavailableEventStore::requestFullAccess(EventKitEntityType) {
    // Refused without an error, so callers see a plain "not granted" rather than a failed request.
    return {false, std::nullopt};
}

std::vector<EventKitEvent> UnavailableEventStore::events(Instant, Instant) {
    return {};
}

std::vector<EventKitReminder> UnavailableEventStore::reminders() {
    return {};
}

std::vector<EventKitCalendar> UnavailableEventStore::calendars(EventKitEntityType) {
    return {};
}

std::optional<EventKitCalendar> UnavailableEventStore::defaultCalendarForNewEvents() {
    return std::nullopt;
}

std::optional<EventKitCalendar> UnavailableEventStore::defaultCalendarForNewReminders() {
    return std::nullopt;
}

std::optional<EventKitEvent> UnavailableEventStore::event(const std::string&) {
    return std::nullopt;
}

std::optional<EventKitCalendarItem> UnavailableEventStore::calendarItem(const std::string&) {
    return std::nullopt;
}

std::optional<EventKitError> UnavailableEventStore::saveEvent(EventKitEvent&, EventKitSpan) {
    // The caller's event is left as it was, without a new identifier.
    return unavailable();
}

std::optional<EventKitError> UnavailableEventStore::saveReminder(EventKitReminder&) {
    return unavailable();
}

} // namespace quorvel::platform
