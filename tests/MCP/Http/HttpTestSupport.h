#pragma once

#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"
#include "MCP/JsonRpc/Value.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::mcp::testing {

inline constexpr int kPort = 13579;

/// A POST to the endpoint as a well-behaved client sends it: loopback Host, both answer types
/// accepted, a JSON body.
HttpRequest postRequest(const Value& body, const std::optional<std::string>& sessionId = std::nullopt);
/// The same with a body text as it stands.
HttpRequest postText(std::string body, const std::optional<std::string>& sessionId = std::nullopt);
HttpRequest deleteRequest(const std::string& sessionId);

Value initializeBody(const Value& id = 1, const std::string& protocolVersion = "2025-11-25");
Value requestBody(const Value& id, const std::string& method, const Value& params = nullptr);
Value notificationBody(const std::string& method, const Value& params = nullptr);

/// The JSON-RPC error body of an error answer with id null.
Value errorBody(int code, const std::string& message);

/// Collects the answers a responder is given. Its responders stay safe to call after it is gone.
class Answers {
public:
    std::function<void(HttpResponse)> responder() const;

    std::size_t count() const;
    /// The answers so far.
    std::vector<HttpResponse> all() const;
    /// Waits until at least `count` answers came; false at the deadline.
    bool waitFor(std::size_t count) const;
    /// The only answer; fails the test unless exactly one came.
    HttpResponse only() const;

private:
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<HttpResponse> answers;
    };

    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

/// What a streamed answer's reader got.
struct StreamRead {
    std::vector<std::string> chunks;
    int ends = 0;
};

/// Starts reading `stream`, collecting into the returned record.
std::shared_ptr<StreamRead> readStream(HttpBodyStream& stream);

} // namespace quorvel::mcp::testing
