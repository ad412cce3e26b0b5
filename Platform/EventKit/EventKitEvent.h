#pragma once

#include "Platform/EventKit/EventKitCalendar.h"
#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>

namespace quorvel::platform {

/// One event (or one occurrence of a recurring event) of the store, as read or about to be saved.
struct EventKitEvent {
    /// The store's identifier; none until the event is first saved.
    std::optional<std::string> eventIdentifier;
    std::optional<std::string> title;
    /// The calendar that holds the event; none when it has none (or its calendar is gone).
    std::optional<EventKitCalendar> calendar;
    Instant startDate;
    Instant endDate;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;

    bool operator==(const EventKitEvent&) const = default;
};

} // namespace quorvel::platform
