// An MCP session through the real quorvel-mcp, and what a tools/call gave back.
#pragma once

#include "Support/BridgeProcess.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace quorvel::headless {

/// What a tools/call gave back: its only text item, whether it was marked as an error, and the text parsed as
/// JSON when it is a successful answer.
struct ToolAnswer {
    bool isError = false;
    std::string text;
    nlohmann::json value;
};

/// An assistant's end of the road: the real `quorvel-mcp` as a child, spoken to in MCP over its standard
/// streams, one JSON message per line. Request ids count up from 1.
class BridgeSession {
public:
    BridgeSession(const std::string& bridgeExecutable, const std::map<std::string, std::string>& environment);

    testing::BridgeProcess& process() { return process_; }

    /// Sends a request and waits for the message that answers it; null after the deadline.
    nlohmann::json request(const std::string& method, nlohmann::json params = nlohmann::json::object());
    /// The initialize handshake of the client "headless-test" 2.5, then the initialized notification; the
    /// answer's result.
    nlohmann::json initialize();
    /// A request whose params are written exactly as `paramsText`, for text that nlohmann::json would not
    /// write (a number beyond the range of a double); the message that answers it, null after the deadline.
    nlohmann::json requestWritten(const std::string& method, const std::string& paramsText);
    /// A tools/call with `arguments`. Fails the calling test when no well-formed answer arrives.
    ToolAnswer call(const std::string& tool, nlohmann::json arguments = nlohmann::json::object());
    /// A tools/call whose arguments are written exactly as `argumentsText`.
    ToolAnswer callWritten(const std::string& tool, const std::string& argumentsText);

    static constexpr const char* clientName = "headless-test";
    static constexpr const char* clientVersion = "2.5";

private:
    nlohmann::json answerTo(int id);
    ToolAnswer toolAnswer(const std::string& tool, const nlohmann::json& answer);

    testing::BridgeProcess process_;
    int nextID_ = 1;
    std::size_t scanned_ = 0;
    std::map<int, nlohmann::json> answers_;
};

} // namespace quorvel::headless
