#pragma once

#include "BridgeClient.h"
#include "InMemoryServices.h"
#include "QuorvelCore/Connections/EndpointAuth.h"
#include "Support/TemporaryFolder.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel::platform {
class UserDefaults;
}

namespace quorvel::e2e {

/// A private folder holding a copy of `quorvel-mcp` (with no `Quorvel` beside it, so launching the
/// application fails visibly), the socket, the home and XDG folders the bridge is given, and the `shortcuts`
/// tool; the services over the platform doubles; and, once started, the application and the bridge.
class EndToEndTest : public ::testing::Test {
protected:
    EndToEndTest();

    /// The environment the bridge runs with: HOME and XDG_* inside the private folder, QUORVEL_SOCKET.
    std::map<std::string, std::string> bridgeEnvironment() const;
    /// Starts the application on the socket with `grants` (every app switched on when none is given).
    TestApplication& startApplication(std::shared_ptr<const GrantStore> grants = nullptr);
    /// Starts a bridge, as an assistant does.
    std::unique_ptr<BridgeClient> startBridge();
    /// Puts the HTTP endpoint of `defaults` in `mode` (open, token or approval), as the Connections pane
    /// writes it.
    static void setMode(const std::shared_ptr<platform::UserDefaults>& defaults, EndpointAuth mode);
    /// Waits until `done` holds; false after a generous deadline.
    static bool eventually(const std::function<bool()>& done);

    testing::TemporaryFolder folder;
    const std::string bridgePath = folder.file("bin/quorvel-mcp");
    const std::string socketPath = folder.file("run/mcp.sock");
    std::shared_ptr<InMemoryServices> doubles;
    std::unique_ptr<TestApplication> application;
};

} // namespace quorvel::e2e
