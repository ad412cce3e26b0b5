#pragma once

#include <string>

namespace quorvel {

/// The client's name and version as it reported them in its `initialize` request.
struct ClientIdentity {
    std::string name;
    std::string version;

    bool operator==(const ClientIdentity&) const = default;
};

} // namespace quorvel
