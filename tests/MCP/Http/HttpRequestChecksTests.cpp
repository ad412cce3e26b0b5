#include "HttpTestSupport.h"
#include "MCP/Http/HttpRequestChecks.h"

#include <gtest/gtest.h>

namespace quorvel::mcp {
namespace {

using testing::errorBody;
using testing::kPort;

HttpRequest withHeaders(const std::vector<HttpHeaders::Field>& fields) {
    HttpRequest request{"POST", "/mcp", {}, "{}"};
    for (const auto& field : fields) {
        request.headers.add(field.name, field.value);
    }
    return request;
}

// The status and JSON-RPC message of a refusal; {0, ""} when the request passes.
std::pair<int, std::string> outcome(const std::optional<HttpResponse>& refusal) {
    if (!refusal) {
        return {0, ""};
    }
    const auto body = Value::parse(refusal->body);
    EXPECT_EQ(body["id"], nullptr);
    EXPECT_EQ(body["error"]["code"], -32600);
    EXPECT_EQ(refusal->headers.get("Content-Type"), "application/json");
    return {refusal->status, body["error"]["message"].get<std::string>()};
}

TEST(MCPHttpChecks, LoopbackAllowsOnlyLoopbackHostsAndOriginsOnThePort) {
    const std::pair<int, std::string> passes{0, ""};
    const std::pair<int, std::string> origin{403, "Invalid Request: Forbidden: Origin not allowed"};
    const std::pair<int, std::string> host{421,
                                           "Invalid Request: Misdirected Request: Host header not allowed"};
    struct Case {
        std::vector<HttpHeaders::Field> headers;
        std::pair<int, std::string> expected;
    };
    const std::vector<Case> cases = {
        {{{"Host", "127.0.0.1:13579"}}, passes},
        {{{"Host", "localhost:13579"}}, passes},
        {{{"Host", "[::1]:13579"}}, passes},
        {{{"host", "LocalHost:13579"}}, passes},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "http://127.0.0.1:13579"}}, passes},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "http://localhost:13579"}}, passes},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "http://[::1]:13579"}}, passes},
        {{}, host},
        {{{"Host", "127.0.0.1"}}, host},
        {{{"Host", "127.0.0.1:13580"}}, host},
        {{{"Host", "evil.example:13579"}}, host},
        {{{"Host", "127.0.0.1:13579"}, {"Host", "127.0.0.1:13579"}}, host},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "http://evil.example"}}, origin},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "https://127.0.0.1:13579"}}, origin},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "http://127.0.0.1:13580"}}, origin},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", "null"}}, origin},
        {{{"Host", "127.0.0.1:13579"}, {"Origin", ""}}, origin},
        // The Origin is judged first: a rebinding page names a foreign origin and, with it, a foreign host.
        {{{"Host", "evil.example:13579"}, {"Origin", "http://evil.example:13579"}}, origin},
    };
    for (const auto& c : cases) {
        const auto request = withHeaders(c.headers);
        EXPECT_EQ(outcome(HttpRequestChecks::checkLoopback(request, kPort)), c.expected)
            << request.headers.get("Host").value_or("(no host)") << " "
            << request.headers.get("Origin").value_or("(no origin)");
    }
}

TEST(MCPHttpChecks, AcceptMustTakeBothAnswerTypes) {
    const std::string both = "Invalid Request: Not Acceptable: Client must accept both application/json and "
                             "text/event-stream";
    const std::string json = "Invalid Request: Not Acceptable: Client must accept application/json";
    const std::string events = "Invalid Request: Not Acceptable: Client must accept text/event-stream";
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"application/json, text/event-stream", ""},
        {"text/event-stream,application/json", ""},
        {"Application/JSON; charset=utf-8, TEXT/Event-Stream", ""},
        {"application/json;q=0.5, text/event-stream;q=0.1", ""},
        {"*/*", ""},
        {"application/*, text/*", ""},
        {"*/*, application/json;q=0", json},
        {"text/*;q=0, */*", events},
        {"application/json, text/event-stream;q=0.000", events},
        {"application/json, text/event-stream; q=0.001", ""},
        {"application/json", events},
        {"text/event-stream", json},
        {"text/html", both},
        {"", both},
        {std::nullopt, both},
        {"application/jsonx, text/event-streams", both},
    };
    for (const auto& [accept, message] : cases) {
        auto request = withHeaders({});
        if (accept) {
            request.headers.set("Accept", *accept);
        }
        const auto [status, text] = outcome(HttpRequestChecks::checkAccept(request));
        EXPECT_EQ(text, message) << accept.value_or("(none)");
        EXPECT_EQ(status, message.empty() ? 0 : 406) << accept.value_or("(none)");
    }
}

TEST(MCPHttpChecks, TwoAcceptLinesCountAsOneList) {
    const auto request = withHeaders({{"Accept", "application/json"}, {"accept", "text/event-stream"}});
    EXPECT_EQ(HttpRequestChecks::checkAccept(request), std::nullopt);
}

TEST(MCPHttpChecks, ContentTypeMustBeJson) {
    const std::string refused =
        "Invalid Request: Unsupported Media Type: Content-Type must be application/json";
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {" APPLICATION/JSON ;charset=UTF-8", true},
        {"text/plain", false},
        {"application/json-patch+json", false},
        {"application/x-www-form-urlencoded", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [contentType, passes] : cases) {
        auto request = withHeaders({});
        if (contentType) {
            request.headers.set("Content-Type", *contentType);
        }
        const std::pair<int, std::string> expected =
            passes ? std::pair<int, std::string>{0, ""} : std::pair<int, std::string>{415, refused};
        EXPECT_EQ(outcome(HttpRequestChecks::checkContentType(request)), expected)
            << contentType.value_or("(none)");
    }
}

TEST(MCPHttpChecks, ProtocolVersionHeaderNamesAKnownRevisionWhenPresent) {
    for (const std::string known : {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}) {
        EXPECT_EQ(HttpRequestChecks::checkProtocolVersion(withHeaders({{"MCP-Protocol-Version", known}})),
                  std::nullopt)
            << known;
    }
    EXPECT_EQ(HttpRequestChecks::checkProtocolVersion(withHeaders({})), std::nullopt);
    for (const std::string unknown : {"2099-01-01", "", "2025-06-18 ", "latest"}) {
        EXPECT_EQ(outcome(HttpRequestChecks::checkProtocolVersion(
                      withHeaders({{"mcp-protocol-version", unknown}}))),
                  (std::pair<int, std::string>{
                      400, "Invalid Request: Bad Request: Unsupported protocol version: " + unknown +
                               " (supported versions: 2025-11-25, 2025-06-18, "
                               "2025-03-26, 2024-11-05)"}))
            << unknown;
    }
}

} // namespace
} // namespace quorvel::mcp
