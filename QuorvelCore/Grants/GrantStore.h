#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

namespace quorvel {

/// Whether an app is switched on. Asked before every tool call, from several sessions at once.
class GrantStore {
public:
    virtual ~GrantStore() = default;
    /// False means switched off. May throw; the error's `what()` becomes the tool's error text.
    virtual bool isEnabled(ManagedApp app) const = 0;
};

} // namespace quorvel
