#pragma once

#include "QuorvelCore/Network/NetworkPurpose.h"

#include <string>

namespace quorvel {

/// One outside destination the application may reach.
struct NetworkDestination {
    NetworkPurpose purpose;
    /// Lower case; empty when the build names no host for the row, which then allows nothing.
    std::string host;
    /// The exact start every allowed path has.
    std::string pathPrefix;
    /// What a request to it carries, in words for the user.
    std::string sends;

    bool operator==(const NetworkDestination&) const = default;
};

} // namespace quorvel
