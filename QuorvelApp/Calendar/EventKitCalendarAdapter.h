#pragma once

#include "Platform/EventKit/EventStore.h"
#include "QuorvelApp/Calendar/CalendarAdapter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

/// The calendar adapter of normal runs, over the system's event store. Every operation first makes sure the
/// application has full access to events, asking the user when nobody has decided yet (the status is never
/// remembered). Operations run one at a time; only the wait for the user's answer lets another one in.
class EventKitCalendarAdapter final : public CalendarAdapter {
public:
    /// The adapter owns `store` (a store of its own, not the reminders adapter's).
    explicit EventKitCalendarAdapter(
        std::shared_ptr<platform::EventStore> store = platform::makeSystemEventStore());

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    std::vector<EventSummary> events(Instant start, Instant end) override;
    EventSummary createEvent(const EventDraft& draft) override;
    EventSummary updateEvent(const EventPatch& patch) override;

    /// The summary of one store event: "(untitled)" and "(unknown calendar)" stand in for a missing title or
    /// calendar.
    static EventSummary summary(const platform::EventKitEvent& event);

private:
    /// Throws `CalendarAccessError::denied`/`writeOnly`, or the access request's own error.
    void ensureFullAccess();
    /// The first event calendar, in the store's order, whose title is `name` (canonically equivalent texts
    /// are equal); throws `noSuchCalendar`. Called with the lock held.
    platform::EventKitCalendar namedCalendar(const std::string& name);
    /// Saves this occurrence only; throws `saveFailed` with the store's error text. Called with the lock
    /// held.
    void save(platform::EventKitEvent& event);

    std::shared_ptr<platform::EventStore> store_;
    /// Serialises the work on the store. The store never calls back, so holding it across store calls is
    /// safe.
    std::mutex mutex_;
};

} // namespace quorvel
