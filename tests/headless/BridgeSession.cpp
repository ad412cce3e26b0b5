/*
 * Runs a bridge as a child process and exchanges JSON-RPC messages with it, one per line, for
 * tests. A request takes the next id, writes its line and blocks in answerTo until a message with
 * that id is found in the output or the wait ends. Both forms of tool call finish in toolAnswer,
 * which turns a malformed answer into a test failure instead of an exception.
 */
#include "BridgeSession.h"

#include <gtest/gtest.h>

namespace quorvel::headless {

BridgeSession::BridgeSession(const std::string& bridgeExecutable,
                             const std::map<std::string, std::string>& environment)
    : process_(bridgeExecutable, environment) {}

nlohmann::json BridgeSession::answerTo(int id) {
    // Complete lines are parsed once each; answers are kept by id.
    process_.waitForOutputMatching([&](const std::string& output) {
        // The predicate can run repeatedly over the growing output, so scanned_ marks where the
        // unread part begins. Given `{"id":1}` and a newline at index 8, scanned_ becomes 9; a
        // partial line after it stays unread until its newline arrives.
        for (std::size_t end = output.find('\n', scanned_); end != std::string::npos;
             end = output.find('\n', scanned_)) {
            const auto message =
                nlohmann::json::parse(output.substr(scanned_, end - scanned_), nullptr, false);
            scanned_ = end + 1;
            // Unparsable lines come back discarded, not thrown, and are skipped here along with
            // notifications and non-integer ids.
            if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
                answers_[message["id"].get<int>()] = message;
            }
        }
        return answers_.count(id) != 0;
    });
    // The lookup, not the outcome of the wait, decides what is returned: no entry gives null.
    auto found = answers_.find(id);
    return found == answers_.end() ? nlohmann::json() : found->second;
}

nlohmann::json BridgeSession::request(const std::string& method, nlohmann::json params) {
    // An id is never reused, so a late answer to a request that timed out cannot pass for the
    // answer to a later one.
    const int id = nextID_++;
    const nlohmann::json message = {
        {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    process_.write(message.dump() + "\n");
    return answerTo(id);
}

nlohmann::json BridgeSession::initialize() {
    const nlohmann::json answer =
        request("initialize", {{"protocolVersion", "2025-06-18"},
                               {"capabilities", nlohmann::json::object()},
                               {"clientInfo", {{"name", clientName}, {"version", clientVersion}}}});
    process_.write(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n");
    // Without a result the whole answer is returned, so an error stays visible to the caller.
    return answer.is_object() && answer.contains("result") ? answer["result"] : answer;
}

nlohmann::json BridgeSession::requestWritten(const std::string& method, const std::string& paramsText) {
    const int id = nextID_++;
    // paramsText goes in unescaped and unchecked: it must hold no newline, which would end the
    // message early.
    process_.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)" +
                   nlohmann::json(method).dump() + R"(,"params":)" + paramsText + "}\n");
    return answerTo(id);
}

ToolAnswer BridgeSession::call(const std::string& tool, nlohmann::json arguments) {
    return toolAnswer(tool, request("tools/call", {{"name", tool}, {"arguments", std::move(arguments)}}));
}

ToolAnswer BridgeSession::callWritten(const std::string& tool, const std::string& argumentsText) {
    return toolAnswer(tool, requestWritten("tools/call", R"({"name":)" + nlohmann::json(tool).dump() +
                                                             R"(,"arguments":)" + argumentsText + "}"));
}

ToolAnswer BridgeSession::toolAnswer(const std::string& tool, const nlohmann::json& answer) {
    ToolAnswer result;
    // The order matters: each check guards the lookups after it. A null from a timeout or a
    // JSON-RPC error fails here.
    const bool wellFormed = answer.is_object() && answer.contains("result") &&
                            answer["result"].contains("content") && answer["result"]["content"].is_array() &&
                            answer["result"]["content"].size() == 1 &&
                            answer["result"]["content"][0].value("type", "") == "text";
    if (!wellFormed) {
        ADD_FAILURE() << tool << " gave no answer with one text item: " << answer.dump()
                      << "\nbridge error stream: " << process_.error();
        // ADD_FAILURE does not end the test, so the caller still gets an answer, marked as an
        // error.
        result.isError = true;
        return result;
    }
    result.isError = answer["result"].value("isError", false);
    result.text = answer["result"]["content"][0]["text"].get<std::string>();
    // Text marked as an error is not parsed, so value stays null.
    if (!result.isError) {
        result.value = nlohmann::json::parse(result.text, nullptr, false);
        if (result.value.is_discarded()) {
            ADD_FAILURE() << tool << " answered with text that is not JSON: " << result.text;
        }
    }
    return result;
}

} // namespace quorvel::headless
