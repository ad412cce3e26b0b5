#include "QuorvelDesktop/Views/DesktopSettings.h"

#include "Platform/Desktop/ReduceMotion.h"

#include <atomic>

namespace quorvel {

namespace {

const platform::SystemReduceMotion systemSetting;
std::atomic<const platform::ReduceMotion*> current{&systemSetting};

} // namespace

bool DesktopSettings::reduceMotion() const {
    return current.load()->isOn();
}

void DesktopSettings::use(const platform::ReduceMotion* setting) {
    current = setting != nullptr ? setting : &systemSetting;
}

} // namespace quorvel
