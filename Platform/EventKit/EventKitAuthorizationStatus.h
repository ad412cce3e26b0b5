#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::platform {

/// The application's access to one entity type of the event store. The raw values are the system's status
/// codes.
class EventKitAuthorizationStatus {
public:
    enum class Case : std::uint8_t { notDetermined, restricted, denied, fullAccess, writeOnly };
    using enum Case;

    constexpr EventKitAuthorizationStatus(Case value)
        : value_(value) {}

    /// The status with the system's code `raw` (0 to 4); nothing for any other code.
    static std::optional<EventKitAuthorizationStatus> fromRawValue(std::int64_t raw);
    static const std::array<EventKitAuthorizationStatus, 5>& allCases();

    constexpr Case value() const { return value_; }
    constexpr std::int64_t rawValue() const { return static_cast<std::int64_t>(value_); }
    /// The case's name, for messages and test output.
    std::string_view name() const;

    constexpr bool operator==(const EventKitAuthorizationStatus&) const = default;

private:
    Case value_;
};

} // namespace quorvel::platform
