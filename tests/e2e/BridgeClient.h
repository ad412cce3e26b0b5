#pragma once

#include "Support/BridgeProcess.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace quorvel::e2e {

/// An assistant's side of the road: it runs the real `quorvel-mcp` and talks MCP through its standard
/// streams, one JSON message per line.
class BridgeClient {
public:
    BridgeClient(const std::string& executable, const std::map<std::string, std::string>& environment);

    testing::BridgeProcess& process() { return process_; }

    /// Writes one message as one line.
    void send(const nlohmann::json& message);
    /// The message that answers the request `id`, waited for; null after the deadline.
    nlohmann::json answer(int id);
    /// Sends a request and waits for its answer.
    nlohmann::json request(int id, const std::string& method,
                           nlohmann::json params = nlohmann::json::object());
    /// The initialize handshake of a client "e2e-assistant" 1.0, with the initialized notification.
    nlohmann::json initialize(int id);
    /// A tools/call; returns the whole answer.
    nlohmann::json callTool(int id, const std::string& name,
                            nlohmann::json arguments = nlohmann::json::object());

    static nlohmann::json requestMessage(int id, const std::string& method, nlohmann::json params);

private:
    testing::BridgeProcess process_;
};

/// The text of a tools/call answer's only content item.
std::string resultText(const nlohmann::json& answer);

} // namespace quorvel::e2e
