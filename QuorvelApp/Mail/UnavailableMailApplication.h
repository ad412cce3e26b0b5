#pragma once

#include "QuorvelApp/Mail/MailApplication.h"

namespace quorvel {

/// This system's Mail: there is no application with Mail's bundle identifier, so it never runs and launching
/// it finds nothing to open.
class UnavailableMailApplication final : public MailApplication {
public:
    bool isRunning() override { return false; }
    void launchHidden() override {}
};

} // namespace quorvel
