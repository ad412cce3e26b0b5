#pragma once

#include "Platform/EventKit/EventStore.h"
#include "QuorvelApp/Reminders/RemindersAdapter.h"
#include "QuorvelCore/Calendar/LocalCalendar.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

/// The reminders adapter of normal runs, over the system's event store. Every operation first makes sure the
/// application has full access to reminders, asking the user when nobody has decided yet (the status is never
/// remembered). Due dates are local wall-clock minutes in the process's current time zone. Operations run one
/// at a time; only the wait for the user's answer lets another one in.
class EventKitRemindersAdapter final : public RemindersAdapter {
public:
    /// The adapter owns `store` (a store of its own, not the calendar adapter's).
    explicit EventKitRemindersAdapter(
        std::shared_ptr<platform::EventStore> store = platform::makeSystemEventStore());

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    std::vector<ReminderSummary> reminders() override;
    /// The titles of the store's reminder calendars.
    std::vector<std::string> lists() override;
    ReminderSummary createReminder(const ReminderDraft& draft) override;
    ReminderSummary completeReminder(const std::string& id) override;

    /// The summary of one store reminder, its due components read in `calendar`: "(unknown list)" and
    /// "(untitled)" stand in for a missing list or title; components without a time of day give the start of
    /// the day; components that make no date give no due instant.
    static ReminderSummary summary(const platform::EventKitReminder& reminder, const LocalCalendar& calendar);

private:
    /// Throws `RemindersAccessError::denied`, or the access request's own error.
    void ensureFullAccess();
    /// Saves at once; throws `saveFailed` with the store's error text. Called with the lock held.
    void save(platform::EventKitReminder& reminder);

    std::shared_ptr<platform::EventStore> store_;
    /// Serialises the work on the store. The store never calls back, so holding it across store calls is
    /// safe.
    std::mutex mutex_;
};

} // namespace quorvel
