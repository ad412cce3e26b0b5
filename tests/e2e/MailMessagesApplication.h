#pragma once

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::e2e {

/// The application side of the road over a services bundle the test puts together: a socket server whose
/// sessions are served by `QuorvelMCPServer::make` over `services` and `grants`, with a session registry, as
/// the application shell wires them.
class MailMessagesApplication {
public:
    MailMessagesApplication(std::string socketPath, AppEnvironment::Services services,
                            std::shared_ptr<const GrantStore> grants);
    /// Goes away as at quit, once every session has ended.
    ~MailMessagesApplication();
    MailMessagesApplication(const MailMessagesApplication&) = delete;
    MailMessagesApplication& operator=(const MailMessagesApplication&) = delete;

    /// Listens at the socket path.
    void start();

private:
    std::string socketPath_;
    testing::LogCapture log_;
    platform::ManualMainQueue registryQueue_;
    std::shared_ptr<SessionRegistry> registry_;
    AppEnvironment::Services services_;
    std::shared_ptr<const GrantStore> grants_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<mcp::Server>> servers_;
    std::unique_ptr<SocketServer> socketServer_;
};

} // namespace quorvel::e2e
