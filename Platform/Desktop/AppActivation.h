#pragma once

namespace quorvel::platform {

class DesktopWindow;

/// How the application stands among the others: its activation policy, which window has the keyboard, and
/// which window floats above other applications. Main thread only.
class AppActivation {
public:
    /// `regular` while a settings or onboarding window is shown, `accessory` (status item only) otherwise.
    enum class Policy { regular, accessory };

    virtual ~AppActivation() = default;

    virtual void setPolicy(Policy policy) = 0;
    virtual Policy policy() const = 0;
    /// Raises `window` and asks for the keyboard for it.
    virtual void activate(DesktopWindow& window) = 0;
    /// Keeps `window` above other applications' windows, or puts it back among them.
    virtual void setFloating(DesktopWindow& window, bool floating) = 0;
};

} // namespace quorvel::platform
