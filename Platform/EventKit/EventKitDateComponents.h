#pragma once

#include <optional>

namespace quorvel::platform {

/// Calendar fields without a calendar or time zone of their own: a wall-clock date and time that each reader
/// places in its own calendar. Any field may be missing.
struct EventKitDateComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;

    bool operator==(const EventKitDateComponents&) const = default;
};

} // namespace quorvel::platform
