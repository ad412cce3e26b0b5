#pragma once

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <memory>
#include <string>

namespace quorvel::bench {

/// The application side of a round trip: the application's server stack on a socket in a private folder, with
/// its HTTP door open on a free loopback port.
/// Contacts answers from three contacts held in memory; every other service is absent, so only
/// contacts_search may be called.
class RoundTripApplication {
public:
    RoundTripApplication();
    ~RoundTripApplication();
    RoundTripApplication(const RoundTripApplication&) = delete;
    RoundTripApplication& operator=(const RoundTripApplication&) = delete;

    const std::string& folder() const { return folder_; }
    const std::string& socketPath() const { return socketPath_; }
    /// The HTTP door's port on 127.0.0.1 (open mode).
    std::int64_t httpPort() const { return httpPort_; }

    /// One tools/call request line (with its newline) for contacts_search.
    static std::string callLine(std::int64_t id);

private:
    std::string folder_;
    std::string socketPath_;
    std::int64_t httpPort_ = 0;
    platform::ManualMainQueue mainQueue_;
    std::unique_ptr<ServerStack> stack_;
};

} // namespace quorvel::bench
