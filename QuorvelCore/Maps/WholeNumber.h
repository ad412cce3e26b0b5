#pragma once

#include <cstdint>

namespace quorvel::WholeNumber {

/// `value` rounded to the nearest whole number, halves away from zero (1234.5 gives 1235, -0.5 gives -1).
/// Values beyond the 64-bit range give its nearest end. Throws `EncodingError` for NaN and infinities, which
/// no answer can carry.
std::int64_t rounded(double value);

/// A fraction from 0 to 1 as a whole percentage, rounded like `rounded` (0.125 gives 13).
std::int64_t percent(double fraction);

} // namespace quorvel::WholeNumber
