#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel {

/// Why the application may reach an outside address.
class NetworkPurpose {
public:
    enum class Case : std::uint8_t { update, telemetry, weather };
    using enum Case;

    constexpr NetworkPurpose(Case value)
        : value_(value) {}

    /// Exact, case-sensitive.
    static std::optional<NetworkPurpose> fromRawValue(std::string_view raw);
    /// update, telemetry, weather.
    static const std::array<NetworkPurpose, 3>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;

    constexpr bool operator==(const NetworkPurpose&) const = default;

private:
    Case value_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::NetworkPurpose> {
    std::size_t operator()(quorvel::NetworkPurpose purpose) const noexcept {
        return static_cast<std::size_t>(purpose.value());
    }
};
