#pragma once

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <memory>
#include <string>

namespace quorvel::bench {

/// The application side of a round trip: a socket server in a private folder whose sessions are real
/// QuorvelMCPServer sessions. Contacts answers from three contacts held in memory; every other service is
/// absent, so only contacts_search may be called.
class RoundTripApplication {
public:
    RoundTripApplication();
    ~RoundTripApplication();
    RoundTripApplication(const RoundTripApplication&) = delete;
    RoundTripApplication& operator=(const RoundTripApplication&) = delete;

    const std::string& folder() const { return folder_; }
    const std::string& socketPath() const { return socketPath_; }

    /// One tools/call request line (with its newline) for contacts_search.
    static std::string callLine(std::int64_t id);

private:
    std::string folder_;
    std::string socketPath_;
    platform::ManualMainQueue mainQueue_;
    std::shared_ptr<SessionRegistry> registry_;
    std::unique_ptr<SocketServer> server_;
};

} // namespace quorvel::bench
