#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace quorvel {

/// A point in time, microsecond precision, on the system clock (UTC, no leap seconds).
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

/// The system clock's time now.
Instant currentInstant();

/// Builds an instant from whole seconds since 1970-01-01T00:00:00Z.
constexpr Instant instantFromUnixSeconds(std::int64_t seconds) {
    return Instant{std::chrono::seconds{seconds}};
}

/// The instant of a civil date and time in UTC.
Instant utcInstant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

/// Seconds between two instants as a floating-point number (`to` - `from`).
double secondsBetween(Instant from, Instant to);

/// An IANA time zone from the system's tz database.
class TimeZone {
public:
    /// The zone named `identifier` ("Europe/Paris", "UTC"); nothing when the database has no such zone.
    static std::optional<TimeZone> named(std::string_view identifier);
    /// UTC.
    static TimeZone utc();
    /// The process's current zone: $TZ when it names a zone, else /etc/localtime, else UTC.
    static TimeZone current();

    const std::string& identifier() const { return identifier_; }
    /// Offset from UTC at `instant`, in seconds.
    std::int32_t offsetSeconds(Instant instant) const;
    /// The offset at `instant` and the span [begin, end) over which it holds.
    struct OffsetSpan {
        Instant begin;
        Instant end;
        std::int32_t offsetSeconds;
    };
    OffsetSpan offsetSpan(Instant instant) const;

    bool operator==(const TimeZone& other) const { return identifier_ == other.identifier_; }

private:
    TimeZone(const date::time_zone* zone, std::string identifier)
        : zone_(zone)
        , identifier_(std::move(identifier)) {}
    const date::time_zone* zone_;
    std::string identifier_;
};

/// Reading and writing instants as ISO 8601 internet date-times ("2026-03-14T09:00:00+01:00").
namespace iso8601 {

/// The years written with four digits, the only ones `parse` reads.
inline constexpr int firstYear = 1;
inline constexpr int lastYear = 9999;

/// Parses date, 'T', time to the whole second and "Z" or a "+HH:MM"/"-HH:MM" offset. Anything else
/// (fractional seconds, a missing offset, out-of-range fields, an instant whose year in UTC is outside
/// `firstYear`...`lastYear`, such as 9999-12-31T23:59:00-23:30) yields nothing.
std::optional<Instant> parse(std::string_view text);

/// Whether `instant` written at the offset has a year from `firstYear` to `lastYear`.
bool writable(Instant instant, std::int32_t offsetSeconds);

/// Whether `instant` is one `parse` can give (its year in UTC is in range) and `format` writes it in `zone`
/// so that `parse` reads it back (its year there is in range too).
bool writable(Instant instant, const TimeZone& zone);

/// Writes the instant, cut to the whole second, with the zone's offset at that instant ("Z" for zero).
std::string format(Instant instant, const TimeZone& zone);

/// Writes the same text as `format` to `out` (room for `maxFormattedLength` bytes) and returns its length.
/// `offsetSeconds` is the zone's offset at the instant.
inline constexpr std::size_t maxFormattedLength = 40;
std::size_t formatTo(char* out, Instant instant, std::int32_t offsetSeconds);

} // namespace iso8601

} // namespace quorvel
