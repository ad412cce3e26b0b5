#pragma once

#include "QuorvelDesktop/StatusPanel/AppsSwitching.h"

namespace quorvel {

class MainQueue;

/// The apps model of the windowed run until the onboarding flow lands: switching writes the flag
/// "grant." + the app's identifier in user defaults; no app needs a permission on Linux, so no pass ever
/// begins and none is refused.
class DefaultsAppsSwitching final : public AppsSwitching {
public:
    DefaultsAppsSwitching(std::shared_ptr<platform::UserDefaults> defaults, MainQueue& mainQueue);

    void switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) override;
    void switchOff(ManagedApp app) override;
    bool isOn(ManagedApp app) const override;
    std::unordered_set<ManagedApp> refused() const override { return {}; }
    void refreshStatuses() override {}

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    MainQueue& mainQueue_;
};

} // namespace quorvel
