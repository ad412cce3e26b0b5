#pragma once

#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Tools/ManagedApp.h"

namespace quorvel {

/// A tool of an app the user switched off.
class ToolDisabledError : public Error {
public:
    explicit ToolDisabledError(ManagedApp app)
        : Error(app.disabledToolMessage())
        , app_(app) {}
    ManagedApp app() const { return app_; }

private:
    ManagedApp app_;
};

} // namespace quorvel
