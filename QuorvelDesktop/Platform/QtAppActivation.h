#pragma once

#include "Platform/Desktop/AppActivation.h"
#include "QuorvelCore/Support/Logger.h"

namespace quorvel {

/// The application's standing on a Linux desktop. There is no Dock and no activation policy: the policy is
/// only recorded. Activating raises the window and asks for the keyboard; floating is the stay-on-top hint.
class QtAppActivation final : public platform::AppActivation {
public:
    void setPolicy(Policy policy) override { policy_ = policy; }
    Policy policy() const override { return policy_; }
    void activate(platform::DesktopWindow& window) override;
    void setFloating(platform::DesktopWindow& window, bool floating) override;

private:
    Policy policy_ = Policy::accessory;
};

} // namespace quorvel
