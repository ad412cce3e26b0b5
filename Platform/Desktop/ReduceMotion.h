#pragma once

namespace quorvel::platform {

/// The accessibility setting that asks for less movement, read each time a view is drawn.
class ReduceMotion {
public:
    virtual ~ReduceMotion() = default;
    virtual bool isOn() const = 0;
};

/// Linux desktops share no such setting: motion is never reduced (and there are no haptics).
class SystemReduceMotion final : public ReduceMotion {
public:
    bool isOn() const override { return false; }
};

} // namespace quorvel::platform
