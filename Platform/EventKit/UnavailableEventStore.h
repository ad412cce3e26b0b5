#pragma once

#include "Platform/EventKit/EventStore.h"

namespace quorvel::platform {

/// The Linux event store: this system keeps no calendars or reminders that the application may reach, so
/// access to both entity types is `restricted` (the user cannot grant it), an access request is refused,
/// queries find nothing and saves fail.
class UnavailableEventStore final : public EventStore {
public:
    static constexpr const char* errorDomain = "quorvel.platform.EventKit";
    static constexpr const char* unavailableMessage =
        "Calendars and reminders are not available on this system.";

    bool reachable() const override { return false; }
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
};

} // namespace quorvel::platform
