#pragma once

#include "QuorvelCore/Support/Error.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// How a route is travelled.
class TravelMode {
public:
    enum class Case { driving, walking };
    using enum Case;

    constexpr TravelMode(Case value)
        : value_(value) {}

    /// Exact, case-sensitive match of "driving" or "walking".
    static std::optional<TravelMode> fromRawValue(std::string_view raw);
    static const std::array<TravelMode, 2>& allCases();
    /// The lenient reading of a tool argument: absent or empty gives `driving`; otherwise the lower-cased
    /// text must be a raw value. Throws `TravelModeError` with the text as passed.
    static TravelMode parse(const std::optional<std::string>& text);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    constexpr bool operator==(const TravelMode&) const = default;

private:
    Case value_;
};

/// A travel mode text that does not parse.
class TravelModeError : public Error {
public:
    explicit TravelModeError(std::string raw);
    const std::string& raw() const { return raw_; }
    bool operator==(const TravelModeError& other) const { return raw_ == other.raw_; }

private:
    std::string raw_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::TravelMode> {
    std::size_t operator()(quorvel::TravelMode mode) const noexcept {
        return static_cast<std::size_t>(mode.value());
    }
};
