#pragma once

#include "ConnectionsPaneFixture.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"

#include "Support/HttpClient.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace quorvel::desktoptests {

/// The pane's model over the real door on a free loopback port, its sessions served by a session host
/// that records them in the registry the pane reads.
class ConnectionsRealDoorFixture : public ConnectionsPaneFixture {
protected:
    ConnectionsRealDoorFixture() {
        port = ::quorvel::testing::HttpClient::freePort();
        makeDoor = [this](HTTPDoorServer::Options options) {
            realDoor = std::make_shared<HTTPDoorServer>(log.logger(), host, std::move(options));
            return realDoor;
        };
    }
    ~ConnectionsRealDoorFixture() override {
        if (realDoor) {
            realDoor->stop();
        }
        host->stopAll(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        settle();
    }

    std::string tokenNow() { return tokens().cached()->secret; }
    /// The text of the file at `path`; empty when there is none.
    static std::string fileText(const std::string& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::shared_ptr<mcp::Executor> workers = std::make_shared<mcp::ThreadPoolExecutor>(2, "pane-test");
    std::shared_ptr<SessionHost> host = std::make_shared<SessionHost>(
        log.logger(), std::shared_ptr<SessionRegistry>(std::shared_ptr<SessionRegistry>{}, &sessions),
        [this](std::int64_t) {
            return std::make_shared<mcp::Server>(mcp::ServerInfo{"Test", "1", std::nullopt},
                                                 mcp::ServerCapabilities{}, std::nullopt,
                                                 mcp::ServerConfiguration{false, workers});
        });
    std::shared_ptr<HTTPDoorServer> realDoor;
};

} // namespace quorvel::desktoptests
