#include "QuorvelPipe/PipeLaunchError.h"

#include <utility>

namespace quorvel {

PipeLaunchError::PipeLaunchError(std::string executable, std::string reason)
    : Error(executable + ": " + reason)
    , executable_(std::move(executable))
    , reason_(std::move(reason)) {}

} // namespace quorvel
