#include "QuorvelCore/Maps/WholeNumber.h"

#include "QuorvelCore/Support/Error.h"

#include <cmath>
#include <limits>
#include <string>

namespace quorvel::WholeNumber {

std::int64_t rounded(double value) {
    if (!std::isfinite(value)) {
        throw EncodingError("Unable to encode the number " + std::string(std::isnan(value) ? "nan" : "inf") +
                            " as JSON: only finite numbers can be written.");
    }
    const double whole = std::round(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (whole >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (whole < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(whole);
}

std::int64_t percent(double fraction) {
    return rounded(fraction * 100);
}

} // namespace quorvel::WholeNumber
