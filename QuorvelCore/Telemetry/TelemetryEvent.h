#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel {

/// The two moments counted once per installation. The raw value is the event's name at the analytics
/// service and its entry in the ledger of events sent.
class TelemetryEvent {
public:
    enum class Case : std::uint8_t { install, activation };
    using enum Case;

    constexpr TelemetryEvent(Case value)
        : value_(value) {}

    /// Exact, case-sensitive.
    static std::optional<TelemetryEvent> fromRawValue(std::string_view raw);
    /// install, activation.
    static const std::array<TelemetryEvent, 2>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;

    constexpr bool operator==(const TelemetryEvent&) const = default;

private:
    Case value_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::TelemetryEvent> {
    std::size_t operator()(quorvel::TelemetryEvent event) const noexcept {
        return static_cast<std::size_t>(event.value());
    }
};
