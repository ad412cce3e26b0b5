#pragma once

#include <functional>

namespace quorvel {

/// The one queue on which interface work and observers run, in the order it was posted. The application
/// drives it with its event loop, the headless mode with a simple loop, tests by hand.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    /// Runs `work` later on the main queue; callable from any thread.
    virtual void post(std::function<void()> work) = 0;
};

} // namespace quorvel
