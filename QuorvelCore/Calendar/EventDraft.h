#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>

namespace quorvel {

/// A new event as `calendar_create_event` describes it.
struct EventDraft {
    std::string title;
    /// The title of the calendar to create it in; absent for the store's default calendar.
    std::optional<std::string> calendar;
    Instant start;
    Instant end;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;

    bool operator==(const EventDraft&) const = default;
};

} // namespace quorvel
