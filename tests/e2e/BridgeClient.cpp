// An assistant's side of the road: the real quorvel-mcp driven through its standard streams.
#include "BridgeClient.h"

#include <sstream>

namespace quorvel::e2e {
namespace {

/// The message among the complete lines of `output` whose "id" is `id`; null when none is there yet.
nlohmann::json findAnswer(const std::string& output, int id) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // getline reaches the end of the stream only when the last piece has no newline, so half a
        // message such as {"id":7 is left for a later call, once the rest has arrived.
        if (lines.eof()) {
            break; // not yet complete
        }
        // With exceptions off, a line that is no JSON becomes a discarded value, which fails
        // is_object() and is passed over.
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_object() && message.contains("id") && message["id"] == id) {
            return message;
        }
    }
    return nullptr;
}

} // namespace

BridgeClient::BridgeClient(const std::string& executable,
                           const std::map<std::string, std::string>& environment)
    : process_(executable, environment) {}

nlohmann::json BridgeClient::requestMessage(int id, const std::string& method, nlohmann::json params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

void BridgeClient::send(const nlohmann::json& message) {
    // dump() without an indent escapes newlines inside strings, so the message stays on one line.
    // It throws on text that is not UTF-8; such bytes have to go through process().write().
    process_.write(message.dump() + "\n");
}

nlohmann::json BridgeClient::answer(int id) {
    nlohmann::json found;
    process_.waitForOutputMatching([&](const std::string& output) {
        // The first match wins, so an id used twice in one session would get the earlier answer
        // again.
        found = findAnswer(output, id);
        return !found.is_null();
    });
    return found;
}

nlohmann::json BridgeClient::request(int id, const std::string& method, nlohmann::json params) {
    send(requestMessage(id, method, std::move(params)));
    return answer(id);
}

nlohmann::json BridgeClient::initialize(int id) {
    nlohmann::json answered = request(id, "initialize",
                                      {{"protocolVersion", "2025-06-18"},
                                       {"capabilities", nlohmann::json::object()},
                                       {"clientInfo", {{"name", "e2e-assistant"}, {"version", "1.0"}}}});
    // Having no id, this gets no answer to wait for, and it goes out even if the initialize
    // failed. A request answered after it shows it was read.
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return answered;
}

nlohmann::json BridgeClient::callTool(int id, const std::string& name, nlohmann::json arguments) {
    return request(id, "tools/call", {{"name", name}, {"arguments", std::move(arguments)}});
}

std::string resultText(const nlohmann::json& answer) {
    const auto& content = answer.at("result").at("content");
    // Another shape comes back as readable text for a failed comparison to show, whereas an answer
    // without a result, such as a protocol error, makes at() throw.
    if (content.size() != 1 || content[0].at("type") != "text") {
        return "(not one text item: " + content.dump() + ")";
    }
    return content[0].at("text").get<std::string>();
}

} // namespace quorvel::e2e
