#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>

namespace quorvel {

/// The changes `calendar_update_event` asks for. An absent field leaves the event's value as it is.
struct EventPatch {
    /// The identifier of the event to change.
    std::string id;
    /// The new title, set as sent (an empty text included).
    std::optional<std::string> title;
    /// The title of the calendar to move the event to.
    std::optional<std::string> calendar;
    std::optional<Instant> start;
    std::optional<Instant> end;
    std::optional<bool> isAllDay;
    /// Empty: remove the location; otherwise the new location.
    std::optional<std::string> location;
    /// Empty: remove the notes; otherwise the new notes.
    std::optional<std::string> notes;

    bool operator==(const EventPatch&) const = default;
};

} // namespace quorvel
