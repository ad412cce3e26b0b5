#include "HttpTestSupport.h"

#include "MCP/MCPTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel::mcp::testing {

HttpRequest postText(std::string body, const std::optional<std::string>& sessionId) {
    HttpRequest request{"POST",
                        "/mcp",
                        {{"Host", "127.0.0.1:13579"},
                         {"Accept", "application/json, text/event-stream"},
                         {"Content-Type", "application/json"}},
                        std::move(body)};
    if (sessionId) {
        request.headers.set("Mcp-Session-Id", *sessionId);
    }
    return request;
}

HttpRequest postRequest(const Value& body, const std::optional<std::string>& sessionId) {
    return postText(body.dump(), sessionId);
}

HttpRequest deleteRequest(const std::string& sessionId) {
    return HttpRequest{"DELETE", "/mcp", {{"Host", "localhost:13579"}, {"MCP-Session-Id", sessionId}}, ""};
}

Value initializeBody(const Value& id, const std::string& protocolVersion) {
    return requestBody(id, "initialize",
                       {{"protocolVersion", protocolVersion},
                        {"capabilities", Value::object()},
                        {"clientInfo", {{"name", "Test Client"}, {"version", "0.9"}}}});
}

Value requestBody(const Value& id, const std::string& method, const Value& params) {
    Value body = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) {
        body["params"] = params;
    }
    return body;
}

Value notificationBody(const std::string& method, const Value& params) {
    Value body = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) {
        body["params"] = params;
    }
    return body;
}

Value errorBody(int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", code}, {"message", message}}}};
}

std::function<void(HttpResponse)> Answers::responder() const {
    return [held = held_](HttpResponse response) {
        {
            std::lock_guard lock(held->mutex);
            held->answers.push_back(std::move(response));
        }
        held->changed.notify_all();
    };
}

std::size_t Answers::count() const {
    std::lock_guard lock(held_->mutex);
    return held_->answers.size();
}

std::vector<HttpResponse> Answers::all() const {
    std::lock_guard lock(held_->mutex);
    return held_->answers;
}

bool Answers::waitFor(std::size_t count) const {
    std::unique_lock lock(held_->mutex);
    return held_->changed.wait_for(lock, kDeadline, [&] { return held_->answers.size() >= count; });
}

HttpResponse Answers::only() const {
    std::lock_guard lock(held_->mutex);
    EXPECT_EQ(held_->answers.size(), 1u);
    return held_->answers.empty() ? HttpResponse{0, {}, "", nullptr} : held_->answers.front();
}

std::shared_ptr<StreamRead> readStream(HttpBodyStream& stream) {
    auto read = std::make_shared<StreamRead>();
    stream.read([read](std::string chunk) { read->chunks.push_back(std::move(chunk)); },
                [read] { ++read->ends; });
    return read;
}

} // namespace quorvel::mcp::testing
