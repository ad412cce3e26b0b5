#pragma once

#include "QuorvelCore/Calendar/LocalCalendar.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

/// The calendar of the named zone; fails the test (and falls back to UTC) when the zone is unknown.
inline LocalCalendar calendarIn(const char* identifier) {
    auto zone = TimeZone::named(identifier);
    EXPECT_TRUE(zone.has_value()) << identifier;
    return LocalCalendar(zone.value_or(TimeZone::utc()));
}

} // namespace quorvel::testing
