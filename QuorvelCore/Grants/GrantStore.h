#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <string>

namespace quorvel {

/// Whether an app is switched on. Asked before every tool call, from several sessions at once.
class GrantStore {
public:
    virtual ~GrantStore() = default;
    /// False means switched off. May throw; the error's `what()` becomes the tool's error text.
    virtual bool isEnabled(ManagedApp app) const = 0;
    /// The sentence a tool of `app` answers with while `isEnabled` is false: how to switch it on where these
    /// switches are kept.
    virtual std::string switchedOffAnswer(ManagedApp app) const { return app.disabledToolMessage(); }
};

} // namespace quorvel
