#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstring>
#include <string>

namespace quorvel::platform {

/// A child process that could not be started; `what()` is the system's text for the error number.
class ProcessLaunchError : public Error {
public:
    explicit ProcessLaunchError(int errorNumber)
        : Error(std::strerror(errorNumber))
        , errorNumber_(errorNumber) {}
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

} // namespace quorvel::platform
