#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel::headless {

/// One MCP session straight on the application's Unix-domain socket, as the bridge holds it: one JSON-RPC
/// message per line, requests answered in order.
class SocketClient {
public:
    SocketClient() = default;
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    /// One attempt to connect; false when nobody accepts at `path` (yet).
    bool connect(const std::string& path);
    /// Sends `message` as one line.
    void send(const nlohmann::json& message);
    /// Sends a request and reads lines until the one that answers it; throws when the connection ends first.
    nlohmann::json request(const std::string& method, nlohmann::json params);
    /// The initialize handshake, then the initialized notification.
    nlohmann::json initialize();

private:
    std::string readLine();

    int descriptor_ = -1;
    int nextID_ = 1;
    std::string pending_;
};

} // namespace quorvel::headless
