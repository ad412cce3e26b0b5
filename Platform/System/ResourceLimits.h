#pragma once

#include <cstddef>

namespace quorvel::platform {

/// Raises the soft limit of open descriptors to the hard limit, so that idle connections do not lock new
/// clients out under the common 1,024. Failure changes nothing.
void raiseDescriptorLimit();
/// The soft limit of open descriptors now; 0 when unlimited or unknown.
std::size_t descriptorLimit();

} // namespace quorvel::platform
