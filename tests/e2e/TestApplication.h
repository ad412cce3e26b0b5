#pragma once

#include "InMemoryServices.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::e2e {

/// The application side of the road, for real in the test process: the application's server stack over the
/// given services and grant store, with a session registry that outlives restarts.
class TestApplication {
public:
    TestApplication(std::string socketPath, std::shared_ptr<InMemoryServices> services,
                    std::shared_ptr<const GrantStore> grants);
    /// Over a bundle the test puts together; `keepAlive` is held for the application's life (e.g. the
    /// doubles the bundle's services use).
    TestApplication(std::string socketPath, AppEnvironment::Services services,
                    std::shared_ptr<const GrantStore> grants, std::shared_ptr<void> keepAlive = nullptr);
    /// Goes away as at quit.
    ~TestApplication();
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

    /// Listens (again) at the socket path.
    void start();
    /// Stops listening and ends every live session, as a quitting application does; true once the registry is
    /// empty.
    bool goAway();
    /// While set, every new session fails to make its server, so its connection closes without a word.
    void failNewSessions(bool fail) { failNewSessions_ = fail; }
    /// The next `count` new sessions fail so, the ones after them not.
    void failNextSessions(int count) { sessionsToFail_ = count; }

    SessionRegistry& registry() { return *registry_; }
    /// What the connections of the running application hold now (the bytes of lines begun among them).
    SocketServer::Load socketLoad() const {
        return stack_ ? stack_->socketServer().load() : SocketServer::Load{};
    }
    const testing::LogCapture& log() const { return log_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    testing::LogCapture log_;
    platform::ManualMainQueue registryQueue_;
    std::shared_ptr<SessionRegistry> registry_;
    std::shared_ptr<void> keepAlive_;
    AppEnvironment::Services services_;
    std::shared_ptr<const GrantStore> grants_;
    std::atomic<bool> failNewSessions_{false};
    std::atomic<int> sessionsToFail_{0};
    std::unique_ptr<ServerStack> stack_;
};

} // namespace quorvel::e2e
