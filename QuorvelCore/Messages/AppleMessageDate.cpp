#include "QuorvelCore/Messages/AppleMessageDate.h"

#include <cmath>

namespace quorvel::AppleMessageDate {

Instant date(std::int64_t appleTimestamp) {
    // The magnitude as an unsigned number: the most negative value keeps its bit pattern and reads as very
    // large.
    const auto raw = static_cast<std::uint64_t>(appleTimestamp);
    const std::uint64_t magnitude = appleTimestamp < 0 ? (~raw + 1) : raw;
    const double seconds = magnitude < 100'000'000'000ull
                               ? static_cast<double>(appleTimestamp)
                               : static_cast<double>(appleTimestamp) / 1'000'000'000.0;
    const auto micros = static_cast<std::int64_t>(std::floor(seconds * 1'000'000.0));
    return referenceDate + std::chrono::microseconds(micros);
}

} // namespace quorvel::AppleMessageDate
