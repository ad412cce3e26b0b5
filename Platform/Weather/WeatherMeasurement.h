// Temperatures and speeds in the units the weather source chose.
#pragma once

namespace quorvel::platform {

/// A temperature in the unit the weather source chose.
struct Temperature {
    enum class Unit { celsius, fahrenheit, kelvin };
    double value = 0;
    Unit unit = Unit::celsius;

    /// The same temperature in degrees Celsius.
    double celsius() const;
    bool operator==(const Temperature&) const = default;
};

/// A speed in the unit the weather source chose.
struct Speed {
    enum class Unit { kilometersPerHour, metersPerSecond, milesPerHour, knots };
    double value = 0;
    Unit unit = Unit::kilometersPerHour;

    /// The same speed in kilometres per hour.
    double kilometersPerHour() const;
    bool operator==(const Speed&) const = default;
};

} // namespace quorvel::platform
