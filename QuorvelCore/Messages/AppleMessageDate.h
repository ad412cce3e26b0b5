// The Messages database's dates turned into instants.
#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <cstdint>

namespace quorvel::AppleMessageDate {

/// 2001-01-01T00:00:00Z, from which the Messages database counts.
inline constexpr Instant referenceDate = instantFromUnixSeconds(978307200);

/// The instant of a stored message date: seconds after the reference date when its magnitude is below 1e11,
/// nanoseconds otherwise (newer rows). Goes through a 64-bit float, as the database's readers do.
Instant date(std::int64_t appleTimestamp);

} // namespace quorvel::AppleMessageDate
