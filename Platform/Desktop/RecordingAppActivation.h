/*
 * Stands in for the desktop's activation control by logging calls in memory. Policy changes,
 * activations and floating changes go to separate lists, so the order between different kinds of
 * call is not kept.
 */
#pragma once

#include "Platform/Desktop/AppActivation.h"
#include "Platform/Desktop/DesktopWindow.h"

#include <string>
#include <vector>

namespace quorvel::platform {

/// Records every policy change and the windows activated or floated (tests).
class RecordingAppActivation final : public AppActivation {
public:
    void setPolicy(Policy policy) override {
        policy_ = policy;
        // Setting the policy already in force is logged as well, so repeated calls show up.
        policies_.push_back(policy);
    }
    Policy policy() const override { return policy_; }
    // Stores the title as it is now, not the window, so the log stays valid after the window is
    // gone.
    void activate(DesktopWindow& window) override { activated_.push_back(window.title()); }
    void setFloating(DesktopWindow& window, bool floating) override {
        floated_.push_back(window.title() + (floating ? ": floating" : ": normal"));
    }

    const std::vector<Policy>& policies() const { return policies_; }
    const std::vector<std::string>& activated() const { return activated_; }
    const std::vector<std::string>& floated() const { return floated_; }

private:
    Policy policy_ = Policy::accessory;
    std::vector<Policy> policies_;
    std::vector<std::string> activated_;
    std::vector<std::string> floated_;
};

} // namespace quorvel::platform
