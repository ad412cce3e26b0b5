#pragma once

#include <cstdint>

namespace quorvel::HorizontalAccuracy {

/// The radius of a fix in whole metres from the system's horizontal accuracy: 0 when the accuracy is not
/// valid (negative, NaN or infinite), otherwise rounded to the nearest metre with halves away from zero.
std::int64_t wholeMeters(double horizontalAccuracy);

} // namespace quorvel::HorizontalAccuracy
