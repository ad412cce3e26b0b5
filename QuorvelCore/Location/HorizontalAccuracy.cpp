/*
 * Rounds an accuracy radius to whole metres after screening out invalid values; NaN needs the
 * `isfinite` test because it does not compare below 0.
 */
#include "QuorvelCore/Location/HorizontalAccuracy.h"

#include "QuorvelCore/Maps/WholeNumber.h"

#include <cmath>

namespace quorvel::HorizontalAccuracy {

std::int64_t wholeMeters(double horizontalAccuracy) {
    if (!std::isfinite(horizontalAccuracy) || horizontalAccuracy < 0) {
        return 0;
    }
    return WholeNumber::rounded(horizontalAccuracy);
}

} // namespace quorvel::HorizontalAccuracy
