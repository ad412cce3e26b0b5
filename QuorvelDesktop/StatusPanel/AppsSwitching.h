#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <functional>
#include <memory>
#include <unordered_set>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// What the status panel asks of the apps model once onboarding is complete: switching apps on and off, and
/// which switched-on apps macOS-style permission checks found refused. Main thread only.
class AppsSwitching {
public:
    /// How switching an app on ended: a permission pass began in the settings window, or not.
    enum class SwitchOn { done, grantPassBegan };

    virtual ~AppsSwitching() = default;

    /// Switches `app` on; `finished` is called later on the main thread, never inside the call.
    virtual void switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) = 0;
    virtual void switchOff(ManagedApp app) = 0;
    /// Whether `app` is switched on in the switches this model writes.
    virtual bool isOn(ManagedApp app) const = 0;
    /// The switched-on apps that cannot answer until the user acts: their permission refused, or never
    /// asked for.
    virtual std::unordered_set<ManagedApp> refused() const = 0;
    /// The switched-on apps whose permission this system refuses with no way to grant it: they read off.
    virtual std::unordered_set<ManagedApp> keptOff() const = 0;
    /// Starts re-reading the apps' permission statuses.
    virtual void refreshStatuses() = 0;
};

} // namespace quorvel
