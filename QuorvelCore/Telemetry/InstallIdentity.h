#pragma once

#include <string>

namespace quorvel {

/// The random identifier of this installation: the only identity the analytics service receives.
/// Implementations give every caller, on any thread, the same identifier.
class InstallIdentity {
public:
    virtual ~InstallIdentity() = default;
    virtual std::string id() = 0;
};

} // namespace quorvel
