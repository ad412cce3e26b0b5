#pragma once

#include <string>

namespace quorvel::platform {

/// One calendar of events or one reminders list.
struct EventKitCalendar {
    /// The store's identifier of the calendar; stable while it exists.
    std::string identifier;
    /// The title the user sees.
    std::string title;

    bool operator==(const EventKitCalendar&) const = default;
};

} // namespace quorvel::platform
