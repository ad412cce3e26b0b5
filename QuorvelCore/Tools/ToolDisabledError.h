#pragma once

#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Tools/ManagedApp.h"

namespace quorvel {

/// A tool of an app the user switched off; `what()` is `sentence`, which says how to switch it on.
class ToolDisabledError : public Error {
public:
    ToolDisabledError(ManagedApp app, std::string sentence)
        : Error(std::move(sentence))
        , app_(app) {}
    ManagedApp app() const { return app_; }

private:
    ManagedApp app_;
};

} // namespace quorvel
