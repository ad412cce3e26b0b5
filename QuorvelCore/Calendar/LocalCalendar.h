#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>

namespace date {
class time_zone;
}

namespace quorvel {

/// The Gregorian calendar in one time zone: where local days begin and how wall-clock times map to instants.
/// Day arithmetic is done on civil dates, never in fixed 86,400-second steps, so 23- and 25-hour days at a
/// daylight-saving change come out right.
class LocalCalendar {
public:
    explicit LocalCalendar(TimeZone timeZone);
    /// The calendar of the process's current time zone (`TimeZone::current()`), read afresh on every call.
    static LocalCalendar current();

    const TimeZone& timeZone() const { return timeZone_; }

    /// A local date and time of day, to the second.
    struct DateTime {
        int year = 1;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        bool operator==(const DateTime&) const = default;
    };

    /// The local date and time at `instant`.
    DateTime dateTime(Instant instant) const;

    /// The first instant of the local day `year`-`month`-`day` (years of the common era). When a forward
    /// shift skips midnight, the day begins where the shift ends. Nothing when the fields are not a valid
    /// date.
    std::optional<Instant> startOfDay(int year, int month, int day) const;
    /// The first instant of the local day that holds `instant`.
    Instant startOfDay(Instant instant) const;
    /// The first instant of the local day after the one that holds `instant`.
    Instant startOfNextDay(Instant instant) const;

    /// The instant at which the local clock shows `local`. A time that a forward shift skips is moved forward
    /// by the length of the shift; a time shown twice gives its first occurrence. Nothing when the fields are
    /// out of range (a month of 13, a minute of 60, a date that does not exist).
    std::optional<Instant> instant(const DateTime& local) const;

private:
    /// The first instant of the local day numbered `daysSinceEpoch` (1970-01-01 is 0).
    Instant startOfCivilDay(std::int64_t daysSinceEpoch) const;

    TimeZone timeZone_;
    const date::time_zone* zone_;
};

} // namespace quorvel
