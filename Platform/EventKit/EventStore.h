// The system's event store of calendars and reminders.
#pragma once

#include "Platform/EventKit/EventKitAuthorizationStatus.h"
#include "Platform/EventKit/EventKitCalendar.h"
#include "Platform/EventKit/EventKitEntityType.h"
#include "Platform/EventKit/EventKitError.h"
#include "Platform/EventKit/EventKitEvent.h"
#include "Platform/EventKit/EventKitReminder.h"
#include "QuorvelCore/Support/Instant.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::platform {

/// Which occurrences of a recurring event a save changes.
enum class EventKitSpan { thisEvent, futureEvents };

/// The answer to an access request: granted or not, or an error of the request itself.
struct EventKitAccessAnswer {
    bool granted = false;
    std::optional<EventKitError> error;
};

/// An event or a reminder, as an identifier lookup finds it.
using EventKitCalendarItem = std::variant<EventKitEvent, EventKitReminder>;

/// The user's calendars and reminders (EventKit's event store on the Mac). Every call blocks until it has its
/// answer; implementations are safe to call from several threads at once.
class EventStore {
public:
    virtual ~EventStore() = default;

    /// Whether this system has calendars and reminders at all; false only where it has none: then nothing
    /// can be granted, read or saved. Callable from any thread.
    virtual bool reachable() const { return true; }

    /// The application's current access to `type`, read afresh.
    virtual EventKitAuthorizationStatus authorizationStatus(EventKitEntityType type) = 0;
    /// Asks the user for full access to `type` (the system's prompt) and waits for the answer.
    virtual EventKitAccessAnswer requestFullAccess(EventKitEntityType type) = 0;

    /// The events of every calendar that overlap [start, end), occurrences of recurring events included, in
    /// the store's order. Events that only touch the span may be included.
    virtual std::vector<EventKitEvent> events(Instant start, Instant end) = 0;
    /// Every reminder of every list, completed ones included, in the store's order.
    virtual std::vector<EventKitReminder> reminders() = 0;
    /// The calendars (`event`) or reminders lists (`reminder`), in the store's order.
    virtual std::vector<EventKitCalendar> calendars(EventKitEntityType type) = 0;
    /// The calendar new events go to; none when the user has none.
    virtual std::optional<EventKitCalendar> defaultCalendarForNewEvents() = 0;
    /// The list new reminders go to; none when the user has none.
    virtual std::optional<EventKitCalendar> defaultCalendarForNewReminders() = 0;

    /// The event with `identifier`, or none.
    virtual std::optional<EventKitEvent> event(const std::string& identifier) = 0;
    /// The event or reminder with `identifier`, or none.
    virtual std::optional<EventKitCalendarItem> calendarItem(const std::string& identifier) = 0;

    /// Saves and commits `event` (a new one when it has no identifier) for `span`. On success the event
    /// carries its identifier and nothing is returned; on failure the store's error is returned and nothing
    /// is saved.
    virtual std::optional<EventKitError> saveEvent(EventKitEvent& event, EventKitSpan span) = 0;
    /// Saves and commits `reminder` (a new one when its identifier is empty); as `saveEvent`.
    virtual std::optional<EventKitError> saveReminder(EventKitReminder& reminder) = 0;
};

/// The event store of this system. On Linux there is none: the store answers that access is not available.
std::shared_ptr<EventStore> makeSystemEventStore();

} // namespace quorvel::platform
