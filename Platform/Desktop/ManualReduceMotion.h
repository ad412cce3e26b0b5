#pragma once

#include "Platform/Desktop/ReduceMotion.h"

namespace quorvel::platform {

/// A setting a test turns on and off.
class ManualReduceMotion final : public ReduceMotion {
public:
    bool isOn() const override { return on_; }
    void set(bool on) { on_ = on; }

private:
    bool on_ = false;
};

} // namespace quorvel::platform
