#pragma once

#include "Platform/EventKit/EventStore.h"

#include <functional>
#include <mutex>

namespace quorvel::platform {

/// Test double: an event store held in memory that tests drive through every authorization state. A fresh
/// store has not been asked yet (`notDetermined` for both entity types) and grants the first request. Saves
/// behave as the system's store does: a new item gets an identifier, an item without a calendar or with its
/// end before its start is refused with the system's error.
class InMemoryEventStore final : public EventStore {
public:
    static constexpr const char* errorDomain = "EKErrorDomain";
    static constexpr std::int64_t noCalendarCode = 1;
    static constexpr std::int64_t datesInvertedCode = 4;

    /// What the prompt answers when an access request is made; it runs outside the store's lock and may
    /// block.
    using AccessPrompt = std::function<EventKitAccessAnswer(EventKitEntityType)>;

    // Authorization.
    void setAuthorizationStatus(EventKitEntityType type, EventKitAuthorizationStatus status);
    /// Every later request for `type` answers `answer`. Granted moves the status to `fullAccess`, refused to
    /// `denied`; an error leaves it as it is.
    void setAccessAnswer(EventKitEntityType type, EventKitAccessAnswer answer);
    /// Every later request (of either type) asks `prompt` instead; its answer moves the status as above.
    void setAccessPrompt(AccessPrompt prompt);
    int accessRequestCount(EventKitEntityType type) const;

    // Calendars and lists.
    /// Adds a calendar of `type` at the end of the store's order; its identifier is made up.
    EventKitCalendar addCalendar(EventKitEntityType type, std::string title);
    /// Removes a calendar; its items stay, without a calendar.
    void removeCalendar(const std::string& identifier);
    /// The default calendar for new items of `type` (none for no default).
    void setDefaultCalendar(EventKitEntityType type, std::optional<std::string> identifier);

    // Items, added as if the user had made them (no checks).
    EventKitEvent addEvent(EventKitEvent event);
    EventKitReminder addReminder(EventKitReminder reminder);

    // Saves.
    /// The next save fails with `error` and changes nothing.
    void failNextSave(EventKitError error);
    int saveCount() const;
    std::optional<EventKitSpan> lastSaveSpan() const;

    EventKitAuthorizationStatus authorizationStatus(EventKitEntityType type) override;
    EventKitAccessAnswer requestFullAccess(EventKitEntityType type) override;
    std::vector<EventKitEvent> events(Instant start, Instant end) override;
    std::vector<EventKitReminder> reminders() override;
    std::vector<EventKitCalendar> calendars(EventKitEntityType type) override;
    std::optional<EventKitCalendar> defaultCalendarForNewEvents() override;
    std::optional<EventKitCalendar> defaultCalendarForNewReminders() override;
    std::optional<EventKitEvent> event(const std::string& identifier) override;
    std::optional<EventKitCalendarItem> calendarItem(const std::string& identifier) override;
    std::optional<EventKitError> saveEvent(EventKitEvent& event, EventKitSpan span) override;
    std::optional<EventKitError> saveReminder(EventKitReminder& reminder) override;

private:
    struct StoredCalendar {
        EventKitEntityType type;
        EventKitCalendar calendar;
    };
    struct Access {
        EventKitAuthorizationStatus status = EventKitAuthorizationStatus::notDetermined;
        EventKitAccessAnswer answer{true, std::nullopt};
        int requests = 0;
    };

    Access& access(EventKitEntityType type) {
        return type == EventKitEntityType::event ? eventAccess_ : reminderAccess_;
    }
    const Access& access(EventKitEntityType type) const {
        return type == EventKitEntityType::event ? eventAccess_ : reminderAccess_;
    }
    // The helpers below expect the lock to be held.
    std::optional<EventKitCalendar> calendarLocked(EventKitEntityType type,
                                                   const std::optional<EventKitCalendar>& calendar) const;
    EventKitEvent readEvent(const EventKitEvent& stored) const;
    EventKitReminder readReminder(const EventKitReminder& stored) const;
    std::optional<EventKitError> takeInjectedFailure();

    mutable std::mutex mutex_;
    Access eventAccess_;
    Access reminderAccess_;
    AccessPrompt prompt_;
    std::vector<StoredCalendar> calendars_;
    std::optional<std::string> defaultEventCalendar_;
    std::optional<std::string> defaultReminderList_;
    std::vector<EventKitEvent> events_;
    std::vector<EventKitReminder> reminders_;
    std::optional<EventKitError> nextSaveFailure_;
    int saveCount_ = 0;
    std::optional<EventKitSpan> lastSaveSpan_;
    int nextIdentifier_ = 1;
};

} // namespace quorvel::platform
