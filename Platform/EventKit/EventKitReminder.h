#pragma once

#include "Platform/EventKit/EventKitCalendar.h"
#include "Platform/EventKit/EventKitDateComponents.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

/// One reminder of the store, as read or about to be saved.
struct EventKitReminder {
    /// The store's identifier; empty until the reminder is first saved.
    std::string calendarItemIdentifier;
    /// The list that holds the reminder; none when it has none.
    std::optional<EventKitCalendar> calendar;
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<EventKitDateComponents> dueDateComponents;
    bool isCompleted = false;
    /// 0 for none; 1 (highest) to 9 (lowest).
    std::int64_t priority = 0;

    bool operator==(const EventKitReminder&) const = default;
};

} // namespace quorvel::platform
