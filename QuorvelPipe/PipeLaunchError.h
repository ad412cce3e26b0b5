#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// The application could not be started. Description: the executable's path, ": " and the reason.
class PipeLaunchError : public Error {
public:
    PipeLaunchError(std::string executable, std::string reason);

    const std::string& executable() const { return executable_; }
    const std::string& reason() const { return reason_; }

private:
    std::string executable_;
    std::string reason_;
};

} // namespace quorvel
