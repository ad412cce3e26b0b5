#pragma once

#include "QuorvelCore/Access/HTTPConnection.h"

#include <vector>

namespace quorvel {

/// What the endpoint's wiring asks of the HTTP door: follow the stored connections, end the sessions of a
/// mode or token that changed, and stop. `HTTPDoorServer` is the one real door; tests put a fake in its
/// place.
class HTTPDoorControl {
public:
    virtual ~HTTPDoorControl() = default;

    /// Ends the sessions of stored connections not among `rows`, then opens the door when `open` (throwing
    /// `HTTPDoorError` when it cannot) or closes it.
    virtual void connectionsChanged(const std::vector<HTTPConnection>& rows, bool open) = 0;
    /// Ends every session admitted in open or token mode.
    virtual void authChanged() = 0;
    /// The endpoint token was revoked and issued anew: ends the sessions `authChanged` ends, telling one
    /// still waiting for the person's answer that its connection was revoked.
    virtual void tokenRevoked() { authChanged(); }
    /// Ends every session and closes the door; safe more than once.
    virtual void stop() = 0;
};

} // namespace quorvel
