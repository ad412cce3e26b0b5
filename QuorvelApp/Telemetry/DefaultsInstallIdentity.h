#pragma once

#include "QuorvelCore/Telemetry/InstallIdentity.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The installation's identifier, kept in user defaults; made on first use.
class DefaultsInstallIdentity final : public InstallIdentity {
public:
    using MakeID = std::function<std::string()>;

    static constexpr std::string_view key = "telemetry.installID";

    /// `makeID` makes a new identifier (a random UUID text by default).
    explicit DefaultsInstallIdentity(std::shared_ptr<platform::UserDefaults> defaults, MakeID makeID = {});

    /// The stored identifier; when there is none (or it is empty), a new one, stored first. Concurrent first
    /// reads agree on one identifier.
    std::string id() override;

private:
    const std::shared_ptr<platform::UserDefaults> defaults_;
    const MakeID makeID_;
    std::mutex lock_;
};

} // namespace quorvel
