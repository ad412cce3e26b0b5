/*
 * Converts a reading by a switch on its unit and leaves the stored value unchanged.
 */
#include "Platform/Weather/WeatherMeasurement.h"

namespace quorvel::platform {

double Temperature::celsius() const {
    switch (unit) {
    case Unit::celsius:
        return value;
    case Unit::fahrenheit:
        // The offset comes off before scaling: 212 gives 180 * 5 / 9 = 100.
        return (value - 32) * 5 / 9;
    case Unit::kelvin:
        return value - 273.15;
    }
    return value;
}

double Speed::kilometersPerHour() const {
    switch (unit) {
    case Unit::kilometersPerHour:
        return value;
    case Unit::metersPerSecond:
        return value * 3.6;
    case Unit::milesPerHour:
        return value * 1.609344;
    case Unit::knots:
        return value * 1.852;
    }
    // Reached only when the unit is none of the named ones.
    return value;
}

} // namespace quorvel::platform
