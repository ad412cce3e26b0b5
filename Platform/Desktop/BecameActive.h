#pragma once

#include <functional>

namespace quorvel::platform {

/// Tells when the application became the active one again (the user came back from another program). Main
/// thread only.
class BecameActive {
public:
    virtual ~BecameActive() = default;
    /// `observer` is called on the main thread at every later activation; observers are never removed.
    virtual void subscribe(std::function<void()> observer) = 0;
};

} // namespace quorvel::platform
