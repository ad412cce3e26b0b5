#pragma once

#include "ApplicationProcess.h"
#include "BridgeSession.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quorvel::headless {

/// A private folder holding the home and XDG folders, the assistant home, the test fixtures, a copy of
/// `quorvel-mcp` (with no `Quorvel` beside it, so the bridge can never launch an application of its own) and
/// the socket; and ways to start the real `Quorvel` headless there and to reach it through the bridge.
class HeadlessTest : public ::testing::Test {
protected:
    using Environment = ApplicationProcess::Environment;

    HeadlessTest();

    /// The environment of a headless fake run on the test fixtures with the fixed clock, everything private.
    Environment environment() const;
    /// Starts `Quorvel` with exactly `variables`.
    std::unique_ptr<ApplicationProcess> launch(const Environment& variables) const;
    /// Starts `Quorvel` and waits until it says it serves the socket; fails the test (and gives null) when it
    /// does not.
    std::unique_ptr<ApplicationProcess> serve(const Environment& variables) const;
    std::unique_ptr<ApplicationProcess> serve() const { return serve(environment()); }
    /// Starts a bridge as an assistant does, with nothing said yet.
    std::unique_ptr<BridgeSession> startBridge() const;
    /// Starts a bridge as an assistant does and completes the initialize handshake.
    std::unique_ptr<BridgeSession> connect() const;

    /// The "error" of the program's "headless startup failed" line; nothing when there is no such line.
    static std::optional<std::string> startupFailure(const ApplicationProcess& application);
    /// The user-defaults file of the private home.
    std::string defaultsFile() const;

    testing::TemporaryFolder folder;
    const std::string fixtures = folder.file("fixtures");
    const std::string socketPath = folder.file("q.sock");
    const std::string bridgePath = folder.file("bin/quorvel-mcp");
};

} // namespace quorvel::headless
