#include "HttpTestSupport.h"
#include "MCP/Http/StreamableHttpServer.h"
#include "MCP/MCPTestSupport.h"
#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace quorvel::mcp {
namespace {

using testing::Answers;
using testing::errorBody;
using testing::initializeBody;
using testing::kPort;
using testing::notificationBody;
using testing::postRequest;
using testing::postText;
using testing::requestBody;

using Served = StreamableHttpServer::Served;

const Value kNotFound = errorBody(-32600, "Invalid Request: Not Found: Session not found or expired");

HttpRequest from(std::string owner, HttpRequest request) {
    request.headers.set("X-Owner", std::move(owner));
    return request;
}

// An endpoint whose sessions are served by real servers on a manual executor: a "tools/call" is answered
// only when the test runs the executor. The admission hook admits the owner named in "X-Owner" ("alice"
// when absent) and refuses requests that carry "X-Refuse".
class MCPStreamableHttp : public ::testing::Test {
protected:
    struct Opened {
        std::string id;
        std::string owner;
        std::optional<std::string> userAgent;
    };

    MCPStreamableHttp() { endpoint = std::make_unique<StreamableHttpServer>(options()); }

    StreamableHttpServer::Options options() {
        StreamableHttpServer::Options options;
        options.port = kPort;
        options.admit = [this](const HttpRequest& request, const std::optional<std::string>& sessionId) {
            ++admissions;
            if (request.headers.contains("X-Refuse")) {
                return HttpAdmission::refuse(HttpResponse::error(401, ErrorCode::invalidRequest,
                                                                 "no credential", sessionId,
                                                                 {{"WWW-Authenticate", "Bearer"}}));
            }
            return HttpAdmission::admit(request.headers.get("X-Owner").value_or("alice"));
        };
        options.openSession = [this](HttpSessionOpening opening, Served served) {
            factory(std::move(opening), std::move(served));
        };
        options.clock = [this] { return now; };
        return options;
    }

    // Makes a server, starts it on the session's transport and reports it served.
    void serve(const HttpSessionOpening& opening, const Served& served) {
        auto server =
            std::make_shared<Server>(ServerInfo{"Test Server", "1.0", std::nullopt}, ServerCapabilities{},
                                     std::nullopt, ServerConfiguration{false, executor});
        server->registerHandler("tools/call", [](const Value& params, const RequestContext&) {
            return Value{{"echo", params}};
        });
        server->start(opening.transport);
        servers.push_back(server);
        opened.push_back(Opened{opening.sessionId, opening.owner, opening.headers.get("User-Agent")});
        served(HttpSessionServing::served([this, server, id = opening.sessionId] {
            closed.push_back(id);
            server->abandon();
        }));
    }

    // Handles `request` and returns the answer, which must have come before handle() returned.
    HttpResponse answerNow(HttpRequest request) {
        Answers answers;
        endpoint->handle(std::move(request), answers.responder());
        EXPECT_EQ(answers.count(), 1u) << "not answered at once";
        return answers.count() == 1 ? answers.all().front() : HttpResponse{0, {}, "", nullptr};
    }

    // Opens a session for `owner` and returns its id.
    std::string initialize(const std::string& owner = "alice", const std::string& version = "2025-11-25") {
        const auto answer = answerNow(from(owner, postRequest(initializeBody(1, version))));
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.headers.get("MCP-Session-Id").value_or("");
    }

    std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
    std::vector<std::shared_ptr<Server>> servers;
    std::vector<Opened> opened;
    std::vector<std::string> closed;
    int admissions = 0;
    std::chrono::steady_clock::time_point now{};
    std::function<void(HttpSessionOpening, Served)> factory =
        [this](HttpSessionOpening opening, Served served) { serve(opening, served); };
    std::unique_ptr<StreamableHttpServer> endpoint;
};

TEST_F(MCPStreamableHttp, InitializeOpensASessionNamedInTheAnswer) {
    auto request = postRequest(initializeBody(1, "2025-11-25"));
    request.headers.set("User-Agent", "probe/1");
    const auto answer = answerNow(from("alice", request));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.get("Content-Type"), "application/json");
    const auto id = answer.headers.get("MCP-Session-Id").value_or("");
    EXPECT_TRUE(std::regex_match(
        id, std::regex("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")))
        << id;
    const auto body = Value::parse(answer.body);
    EXPECT_EQ(body["id"], 1);
    EXPECT_EQ(body["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(body["result"]["serverInfo"]["name"], "Test Server");

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, id);
    EXPECT_EQ(opened[0].owner, "alice");
    EXPECT_EQ(opened[0].userAgent, "probe/1");
    EXPECT_EQ(endpoint->sessions(), (std::vector<HttpSessionInfo>{{id, "alice", now, true, false}}));
    EXPECT_EQ(servers[0]->clientInfo(), (ClientInfo{"Test Client", "0.9", std::nullopt}));
}

TEST_F(MCPStreamableHttp, EachRefusalHasItsStatusTextAndHeadersAndLeavesNoTrace) {
    const auto session = initialize();
    struct Case {
        std::string name;
        HttpRequest request;
        int status;
        std::string message;
        HttpHeaders headers;
    };
    const auto initializing = [] { return postRequest(initializeBody()); };
    const auto listing = [&session] { return postRequest(requestBody(2, "tools/list"), session); };
    const auto changed = [](HttpRequest request, const std::string& name, std::optional<std::string> value) {
        request.headers.remove(name);
        if (value) {
            request.headers.add(name, *value);
        }
        return request;
    };
    const HttpHeaders json{{"Content-Type", "application/json"}};
    auto get = listing();
    get.method = "GET";
    auto options = initializing();
    options.method = "options";
    const std::vector<Case> cases = {
        {"GET",
         get,
         405,
         "Method Not Allowed",
         {{"Content-Type", "application/json"}, {"MCP-Session-Id", session}, {"Allow", "POST, DELETE"}}},
        {"OPTIONS without session",
         options,
         405,
         "Method Not Allowed",
         {{"Content-Type", "application/json"}, {"Allow", "POST, DELETE"}}},
        {"foreign origin", changed(initializing(), "Origin", "http://evil.example"), 403,
         "Forbidden: Origin not allowed", json},
        {"foreign host", changed(initializing(), "Host", "evil.example:13579"), 421,
         "Misdirected Request: Host header not allowed", json},
        {"no host", changed(initializing(), "Host", std::nullopt), 421,
         "Misdirected Request: Host header not allowed", json},
        {"accepts no event stream", changed(initializing(), "Accept", "application/json"), 406,
         "Not Acceptable: Client must accept text/event-stream", json},
        {"accepts no JSON", changed(listing(), "Accept", "text/event-stream"), 406,
         "Not Acceptable: Client must accept application/json", json},
        {"no accept", changed(initializing(), "Accept", std::nullopt), 406,
         "Not Acceptable: Client must accept both application/json and text/event-stream", json},
        {"text body", changed(initializing(), "Content-Type", "text/plain"), 415,
         "Unsupported Media Type: Content-Type must be application/json", json},
        {"unknown version", changed(listing(), "MCP-Protocol-Version", "1999-01-01"), 400,
         "Bad Request: Unsupported protocol version: 1999-01-01 (supported versions: 2025-11-25, 2025-06-18, "
         "2025-03-26, 2024-11-05)",
         json},
        {"no session", postRequest(requestBody(2, "tools/list")), 400,
         "Bad Request: Missing MCP-Session-Id header", json},
        {"notification without session", postRequest(notificationBody("notifications/initialized")), 400,
         "Bad Request: Missing MCP-Session-Id header", json},
        {"unknown session", postRequest(requestBody(2, "tools/list"), "NO-SUCH-SESSION"), 404,
         "Not Found: Session not found or expired", json},
        {"delete without session", changed(testing::deleteRequest(session), "MCP-Session-Id", std::nullopt),
         400, "Bad Request: Missing MCP-Session-Id header", json},
        {"delete of unknown session", testing::deleteRequest("NO-SUCH-SESSION"), 404,
         "Not Found: Session not found or expired", json},
    };
    for (const auto& c : cases) {
        const auto answer = answerNow(c.request);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(Value::parse(answer.body), errorBody(-32600, "Invalid Request: " + c.message)) << c.name;
        EXPECT_EQ(answer.headers, c.headers) << c.name;
    }
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(endpoint->sessions().size(), 1u);
    EXPECT_TRUE(closed.empty());
}

TEST_F(MCPStreamableHttp, ChecksRunInTheirOrder) {
    const auto session = initialize();
    struct Case {
        std::string name;
        std::function<void(HttpRequest&)> spoil;
        int status;
    };
    // Each case spoils a request twice over; the earlier check answers.
    const std::vector<Case> cases = {
        {"admission before method",
         [](HttpRequest& r) {
             r.headers.set("X-Refuse", "1");
             r.method = "GET";
         },
         401},
        {"method before origin",
         [](HttpRequest& r) {
             r.method = "PUT";
             r.headers.set("Origin", "http://evil.example");
         },
         405},
        {"origin before accept",
         [](HttpRequest& r) {
             r.headers.set("Origin", "http://evil.example");
             r.headers.remove("Accept");
         },
         403},
        {"host before accept",
         [](HttpRequest& r) {
             r.headers.set("Host", "evil.example");
             r.headers.remove("Accept");
         },
         421},
        {"accept before content type",
         [](HttpRequest& r) {
             r.headers.remove("Accept");
             r.headers.remove("Content-Type");
         },
         406},
        {"content type before version",
         [](HttpRequest& r) {
             r.headers.remove("Content-Type");
             r.headers.set("MCP-Protocol-Version", "1999-01-01");
         },
         415},
        {"version before session",
         [](HttpRequest& r) {
             r.headers.set("MCP-Protocol-Version", "1999-01-01");
             r.headers.set("MCP-Session-Id", "NO-SUCH-SESSION");
         },
         400},
        {"session before body",
         [](HttpRequest& r) {
             r.headers.set("MCP-Session-Id", "NO-SUCH-SESSION");
             r.body = "not json";
         },
         404},
    };
    for (const auto& c : cases) {
        auto request = postRequest(requestBody(2, "tools/list"), session);
        c.spoil(request);
        EXPECT_EQ(answerNow(request).status, c.status) << c.name;
    }
}

TEST_F(MCPStreamableHttp, AdmissionComesFirstAndItsRefusalStandsAsGiven) {
    auto request = postRequest(initializeBody(), "S-9");
    request.headers.set("X-Refuse", "1");
    const auto answer = answerNow(request);
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.headers.get("WWW-Authenticate"), "Bearer");
    EXPECT_EQ(answer.headers.get("MCP-Session-Id"), "S-9");
    EXPECT_EQ(Value::parse(answer.body), errorBody(-32600, "Invalid Request: no credential"));
    EXPECT_EQ(admissions, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(endpoint->sessions().empty());
}

TEST_F(MCPStreamableHttp, ASessionBelongsToTheOwnerThatOpenedIt) {
    const auto session = initialize("alice");
    const auto foreign = answerNow(from("bob", postRequest(requestBody(2, "tools/list"), session)));
    const auto unknown = answerNow(from("bob", postRequest(requestBody(2, "tools/list"), "NO-SUCH-SESSION")));
    EXPECT_EQ(foreign.status, 404);
    EXPECT_EQ(foreign, unknown);
    EXPECT_EQ(Value::parse(foreign.body), kNotFound);

    EXPECT_EQ(answerNow(from("bob", testing::deleteRequest(session))).status, 404);
    EXPECT_TRUE(closed.empty());

    // An initialize naming another owner's session opens one of its own.
    const auto own = answerNow(from("bob", postRequest(initializeBody(), session)));
    EXPECT_EQ(own.status, 200);
    const auto bobs = own.headers.get("MCP-Session-Id").value_or("");
    EXPECT_NE(bobs, session);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(answerNow(from("alice", postRequest(requestBody(3, "ping"), session))).status, 200);
}

TEST_F(MCPStreamableHttp, AToolCallIsAnsweredLaterWhenItsHandlerHasRun) {
    const auto session = initialize();
    Answers answers;
    endpoint->handle(postRequest(requestBody(5, "tools/call", {{"name", "x"}}), session),
                     answers.responder());
    EXPECT_EQ(answers.count(), 0u);
    EXPECT_TRUE(endpoint->sessions().front().busy);
    executor->runAll();
    const auto answer = answers.only();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.get("MCP-Session-Id"), session);
    EXPECT_EQ(Value::parse(answer.body),
              Value::parse(R"({"jsonrpc":"2.0","id":5,"result":{"echo":{"name":"x"}}})"));
    EXPECT_FALSE(endpoint->sessions().front().busy);
}

TEST_F(MCPStreamableHttp, ConcurrentCallsAreMatchedToTheirOwnPosts) {
    const auto session = initialize();
    std::vector<Answers> answers(3);
    for (int id = 0; id < 3; ++id) {
        endpoint->handle(postRequest(requestBody(id, "tools/call", {{"n", id}}), session),
                         answers[id].responder());
    }
    // The same id again while the first is in flight: refused at once, to its own POST.
    const auto reused = answerNow(postRequest(requestBody(1, "tools/call"), session));
    EXPECT_EQ(testing::errorCode(Value::parse(reused.body)), -32600);
    executor->runAll();
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(Value::parse(answers[id].only().body)["result"]["echo"]["n"], id);
    }
}

TEST_F(MCPStreamableHttp, NotificationsAreAcceptedWithNoBody) {
    const auto session = initialize();
    const auto answer = answerNow(postRequest(notificationBody("notifications/initialized"), session));
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.headers, (HttpHeaders{{"MCP-Session-Id", session}}));
}

TEST_F(MCPStreamableHttp, ABodyThatIsNoMessageIsABadRequest) {
    const auto session = initialize();
    const std::vector<std::pair<std::string, Value>> cases = {
        {"{not json", errorBody(-32700, "Parse error")},
        {"", errorBody(-32700, "Parse error")},
        {"42", errorBody(-32600, "Invalid Request: a message must be a JSON object")},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
         Value::parse(
             R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""}})")},
    };
    for (const auto& [text, body] : cases) {
        const auto answer = answerNow(postText(text, session));
        EXPECT_EQ(answer.status, 400) << text;
        EXPECT_EQ(Value::parse(answer.body), body) << text;
        EXPECT_EQ(answer.headers.get("MCP-Session-Id"), session) << text;
    }
    // A malformed initialize opens nothing.
    EXPECT_EQ(answerNow(postText(R"({"jsonrpc":"2.0","id":1.5,"method":"initialize","params":{}})")).status,
              400);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MCPStreamableHttp, ABodyThatDoesNotParseAndNamesNoSessionIsAParseError) {
    // Without a session the body's own fault is the answer, as the socket answers the same line; a text
    // that parses but is no message still needs its session, and a session named comes before the body.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"{oops", errorBody(-32700, "Parse error")},
        {"", errorBody(-32700, "Parse error")},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize")", errorBody(-32700, "Parse error")},
        {"42", errorBody(-32600, "Invalid Request: Bad Request: Missing MCP-Session-Id header")},
    };
    for (const auto& [text, body] : cases) {
        const auto answer = answerNow(postText(text));
        EXPECT_EQ(answer.status, 400) << text;
        EXPECT_EQ(Value::parse(answer.body), body) << text;
        EXPECT_FALSE(answer.headers.contains("MCP-Session-Id")) << text;
    }
    const auto unknown = answerNow(postText("{oops", std::string("NO-SUCH-SESSION")));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(Value::parse(unknown.body), kNotFound);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(endpoint->sessions().empty());
}

TEST_F(MCPStreamableHttp, ABodyNestedPastTheCapIsNotReadAgainToFindAnInitialize) {
    // Well-formed JSON asking for "initialize", but nested far past the cap: only a second, uncapped parse
    // could tell what it asks for. It is answered as a text that did not parse, and opens no session.
    const std::size_t depth = 100'000;
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":)" +
                             std::string(depth, '[') + std::string(depth, ']') + "}}";
    // And the door's worst case: 4 MiB of openings.
    for (const std::string& text : {deep, std::string(4 * 1024 * 1024, '[')}) {
        const auto answer = answerNow(postText(text));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(Value::parse(answer.body),
                  errorBody(-32700, "Parse error: nested deeper than " +
                                        std::to_string(MessageCodec::maxNestingDepth) + " levels"));
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(MCPStreamableHttp, AMalformedInitializeGetsTheErrorItsServerGivesOnAnyOtherRoad) {
    const std::string cases[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":"bad"})",
        R"({"jsonrpc":"2.0","id":"two","method":"initialize","params":7})",
        R"({"jsonrpc":"2.0","id":1.5,"method":"initialize","params":{}})",
        R"({"jsonrpc":"1.0","id":4,"method":"initialize","params":{}})",
    };
    // The same text straight to a server, as the socket delivers it.
    testing::TestClient direct;
    auto server =
        std::make_shared<Server>(ServerInfo{"Test Server", "1.0", std::nullopt}, ServerCapabilities{},
                                 std::nullopt, ServerConfiguration{false, executor});
    server->start(direct.serverEnd());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const std::string& text = cases[index];
        direct.sendText(text);
        ASSERT_TRUE(direct.sink().waitForTexts(index + 1)) << text;
        const Value expected = Value::parse(direct.sink().texts()[index]);
        ASSERT_TRUE(expected.contains("error")) << text;
        for (const std::optional<std::string>& session :
             {std::optional<std::string>(), std::optional<std::string>("UNKNOWN")}) {
            const auto answer = answerNow(postText(text, session));
            EXPECT_EQ(answer.status, 400) << text;
            EXPECT_EQ(Value::parse(answer.body, nullptr, false), expected) << text << "\n" << answer.body;
            EXPECT_FALSE(answer.headers.contains("MCP-Session-Id")) << text;
        }
    }
    // Nothing was opened for them.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(endpoint->sessions().empty());
}

TEST_F(MCPStreamableHttp, BatchesFollowTheSessionsVersion) {
    const auto old = initialize("alice", "2025-03-26");
    Answers answers;
    endpoint->handle(postRequest(Value::array({requestBody(1, "ping"), requestBody(2, "tools/call"),
                                               notificationBody("notifications/initialized")}),
                                 old),
                     answers.responder());
    EXPECT_EQ(answers.count(), 0u);
    executor->runAll();
    const auto array = Value::parse(answers.only().body);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0]["id"], 1);
    EXPECT_EQ(array[1]["id"], 2);

    const auto current = initialize("alice", "2025-11-25");
    const auto refused = answerNow(postRequest(Value::array({requestBody(1, "ping")}), current));
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(Value::parse(refused.body)["error"]["message"],
              "Invalid Request: protocol version 2025-11-25 has no batches");
}

TEST_F(MCPStreamableHttp, ACancelledCallReleasesItsPost) {
    const auto session = initialize();
    Answers call;
    endpoint->handle(postRequest(requestBody(8, "tools/call"), session), call.responder());
    const auto cancel =
        answerNow(postRequest(notificationBody("notifications/cancelled", {{"requestId", 8}}), session));
    EXPECT_EQ(cancel.status, 202);
    EXPECT_EQ(call.only().status, 202);
    executor->runAll();
    EXPECT_EQ(call.count(), 1u);
}

TEST_F(MCPStreamableHttp, TheProtocolVersionHeaderIsNotReadOnInitialize) {
    auto request = postRequest(initializeBody(1, "2025-06-18"));
    request.headers.set("MCP-Protocol-Version", "2099-01-01");
    const auto answer = answerNow(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(Value::parse(answer.body)["result"]["protocolVersion"], "2025-06-18");
}

TEST_F(MCPStreamableHttp, InitializeOnItsOwnSessionGoesToThatSessionsServer) {
    const auto session = initialize();
    const auto again = answerNow(postRequest(initializeBody(4), session));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(Value::parse(again.body)["error"]["message"],
              "Invalid Request: the server is already initialized");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(endpoint->sessions().size(), 1u);
}

TEST_F(MCPStreamableHttp, AnInitializeTheServerRefusesLeavesNoSession) {
    const auto answer =
        answerNow(postRequest(requestBody(1, "initialize", {{"protocolVersion", "2025-11-25"}})));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(testing::errorCode(Value::parse(answer.body)), -32602);
    EXPECT_FALSE(answer.headers.contains("MCP-Session-Id"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(closed, std::vector<std::string>{opened[0].id});
    EXPECT_TRUE(endpoint->sessions().empty());
    EXPECT_EQ(Value::parse(answerNow(postRequest(requestBody(2, "ping"), opened[0].id)).body), kNotFound);
}

TEST_F(MCPStreamableHttp, DeleteEndsTheSessionAndAnswersWhatWaited) {
    const auto session = initialize();
    Answers waiting;
    endpoint->handle(postRequest(requestBody(5, "tools/call"), session), waiting.responder());

    const auto deleted = answerNow(testing::deleteRequest(session));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, "");
    EXPECT_EQ(deleted.headers, HttpHeaders{});
    EXPECT_EQ(closed, std::vector<std::string>{session});
    EXPECT_EQ(Value::parse(waiting.only().body), kNotFound);
    executor->runAll();
    EXPECT_EQ(waiting.count(), 1u);

    EXPECT_EQ(Value::parse(answerNow(postRequest(requestBody(6, "ping"), session)).body), kNotFound);
    EXPECT_EQ(answerNow(testing::deleteRequest(session)).status, 404);
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_TRUE(endpoint->sessions().empty());
}

TEST_F(MCPStreamableHttp, TheServerStoppingEndsItsSession) {
    const auto session = initialize();
    servers[0]->stop();
    EXPECT_TRUE(endpoint->sessions().empty());
    EXPECT_EQ(Value::parse(answerNow(postRequest(requestBody(2, "ping"), session)).body), kNotFound);
    EXPECT_TRUE(closed.empty());
}

TEST_F(MCPStreamableHttp, TheFactoryMayRefuseOrFail) {
    struct Case {
        std::string name;
        std::function<void(HttpSessionOpening, Served)> factory;
        int status;
        Value body;
    };
    const std::vector<Case> cases = {
        {"refused",
         [](HttpSessionOpening, Served served) {
             served(HttpSessionServing::refused(HttpResponse::error(
                 403, ErrorCode::invalidRequest, "The person at this computer did not allow this.")));
         },
         403, errorBody(-32600, "Invalid Request: The person at this computer did not allow this.")},
        {"failed",
         [](HttpSessionOpening, Served served) { served(HttpSessionServing::failed("no registry")); }, 500,
         errorBody(-32603, "Internal error: Could not start a session: no registry")},
        {"threw", [](HttpSessionOpening, Served) { throw std::runtime_error("out of servers"); }, 500,
         errorBody(-32603, "Internal error: Could not start a session: out of servers")},
        {"started nothing", [](HttpSessionOpening, Served served) { served(HttpSessionServing::served({})); },
         500,
         errorBody(-32603,
                   "Internal error: Could not start a session: no server was started on its transport")},
    };
    for (const auto& c : cases) {
        factory = c.factory;
        const auto answer = answerNow(postRequest(initializeBody()));
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(Value::parse(answer.body), c.body) << c.name;
        EXPECT_FALSE(answer.headers.contains("MCP-Session-Id")) << c.name;
        EXPECT_TRUE(endpoint->sessions().empty()) << c.name;
    }
}

TEST_F(MCPStreamableHttp, AnOpeningMayBeServedLaterFromAnotherThread) {
    Served later;
    HttpSessionOpening pending;
    factory = [&](HttpSessionOpening opening, Served served) {
        pending = std::move(opening);
        later = std::move(served);
    };
    Answers answers;
    endpoint->handle(postRequest(initializeBody()), answers.responder());
    EXPECT_EQ(answers.count(), 0u);
    const auto sessions = endpoint->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].initialized);
    EXPECT_TRUE(sessions[0].busy);
    // Not usable before its initialize is answered.
    EXPECT_EQ(Value::parse(answerNow(postRequest(requestBody(2, "ping"), pending.sessionId)).body),
              errorBody(-32600, "Invalid Request: Bad Request: Session not initialized"));

    std::thread([&] { serve(pending, later); }).join();
    const auto answer = answers.only();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.get("MCP-Session-Id"), pending.sessionId);
    // Served twice: the second is ignored.
    later(HttpSessionServing::failed("again"));
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_EQ(answerNow(postRequest(requestBody(2, "ping"), pending.sessionId)).status, 200);
}

TEST_F(MCPStreamableHttp, ASessionClosedWhileOpeningIsNotServed) {
    Served later;
    HttpSessionOpening pending;
    factory = [&](HttpSessionOpening opening, Served served) {
        pending = std::move(opening);
        later = std::move(served);
    };
    Answers answers;
    endpoint->handle(postRequest(initializeBody()), answers.responder());
    EXPECT_EQ(endpoint->closeAll(), std::vector<std::string>{pending.sessionId});
    serve(pending, later);
    EXPECT_EQ(
        Value::parse(answers.only().body),
        errorBody(-32603,
                  "Internal error: Could not start a session: the session was closed before it started"));
    EXPECT_EQ(closed, std::vector<std::string>{pending.sessionId});
    EXPECT_TRUE(endpoint->sessions().empty());
}

TEST_F(MCPStreamableHttp, IdleSessionsAreSweptAfterTheTimeoutButNotWhileBusy) {
    const auto idle = initialize();
    const auto busy = initialize();
    Answers call;
    endpoint->handle(postRequest(requestBody(5, "tools/call"), busy), call.responder());

    now += std::chrono::seconds(3600);
    EXPECT_TRUE(endpoint->sweepIdle().empty()) << "exactly the timeout is not idle";
    now += std::chrono::seconds(1);
    EXPECT_EQ(endpoint->sweepIdle(), std::vector<std::string>{idle});
    EXPECT_EQ(closed, std::vector<std::string>{idle});

    now += std::chrono::hours(2);
    EXPECT_TRUE(endpoint->sweepIdle().empty()) << "a session with a POST waiting is not idle";
    executor->runAll();
    EXPECT_EQ(call.only().status, 200);
    now += std::chrono::seconds(3600);
    EXPECT_TRUE(endpoint->sweepIdle().empty()) << "the answer counts as activity";
    now += std::chrono::seconds(1);
    EXPECT_EQ(endpoint->sweepIdle(), std::vector<std::string>{busy});
    EXPECT_EQ(Value::parse(answerNow(postRequest(requestBody(6, "ping"), busy)).body), kNotFound);
}

TEST_F(MCPStreamableHttp, ARequestReachingItsSessionCountsAsActivity) {
    const auto session = initialize();
    now += std::chrono::seconds(3000);
    EXPECT_EQ(answerNow(postRequest(notificationBody("notifications/initialized"), session)).status, 202);
    now += std::chrono::seconds(3000);
    EXPECT_TRUE(endpoint->sweepIdle().empty());
    // A request refused before its session is looked up does not.
    auto refused = postRequest(notificationBody("notifications/initialized"), session);
    refused.headers.set("Origin", "http://evil.example");
    EXPECT_EQ(answerNow(refused).status, 403);
    now += std::chrono::seconds(601);
    EXPECT_EQ(endpoint->sweepIdle(), std::vector<std::string>{session});
}

TEST_F(MCPStreamableHttp, SessionsCloseByIdOrByWhatTheyAre) {
    const auto first = initialize("alice");
    const auto second = initialize("alice");
    const auto third = initialize("bob");
    auto picked = endpoint->closeWhere([](const HttpSessionInfo& info) { return info.owner == "alice"; });
    std::sort(picked.begin(), picked.end());
    auto expected = std::vector<std::string>{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(picked, expected);
    EXPECT_EQ(endpoint->sessions().size(), 1u);

    EXPECT_TRUE(endpoint->closeSession(third));
    EXPECT_FALSE(endpoint->closeSession(third));
    EXPECT_EQ(closed.size(), 3u);
    EXPECT_EQ(Value::parse(answerNow(from("bob", postRequest(requestBody(1, "ping"), third))).body),
              kNotFound);
}

TEST_F(MCPStreamableHttp, DestroyingTheEndpointClosesItsSessions) {
    initialize();
    initialize();
    endpoint.reset();
    EXPECT_EQ(closed.size(), 2u);
}

TEST(MCPStreamableHttpThreads, ManyCallsFromManyThreadsEachGetTheirOwnAnswer) {
    const auto pool = std::make_shared<ThreadPoolExecutor>(4, "http-test");
    std::shared_ptr<Server> server;
    StreamableHttpServer::Options options;
    options.port = kPort;
    options.openSession = [&](HttpSessionOpening opening, Served served) {
        server =
            std::make_shared<Server>(ServerInfo{"Test Server", "1.0", std::nullopt}, ServerCapabilities{},
                                     std::nullopt, ServerConfiguration{false, pool});
        server->registerHandler("tools/call",
                                [](const Value& params, const RequestContext&) { return params; });
        server->start(opening.transport);
        served(HttpSessionServing::served([&server] { server->abandon(); }));
    };
    StreamableHttpServer endpoint(options);
    Answers opened;
    endpoint.handle(postRequest(initializeBody()), opened.responder());
    const auto session = opened.only().headers.get("MCP-Session-Id").value_or("");

    constexpr int kClients = 4;
    constexpr int kCalls = 50;
    std::vector<Answers> answers(kClients * kCalls);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int call = 0; call < kCalls; ++call) {
                const int id = client * kCalls + call;
                endpoint.handle(postRequest(requestBody(id, "tools/call", {{"n", id}}), session),
                                answers[id].responder());
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    for (int id = 0; id < kClients * kCalls; ++id) {
        ASSERT_TRUE(answers[id].waitFor(1)) << id;
        EXPECT_EQ(Value::parse(answers[id].only().body)["result"]["n"], id);
    }
    endpoint.closeAll();
    pool->shutdown();
}

TEST(MCPStreamableHttpOptions, APortAndAFactoryAreRequired) {
    StreamableHttpServer::Options options;
    options.openSession = [](HttpSessionOpening, Served) {};
    for (const int port : {0, -1, 65536}) {
        options.port = port;
        EXPECT_THROW(StreamableHttpServer{options}, std::invalid_argument) << port;
    }
    options.port = 1;
    EXPECT_NO_THROW(StreamableHttpServer{options});
    options.openSession = nullptr;
    EXPECT_THROW(StreamableHttpServer{options}, std::invalid_argument);
}

TEST(MCPStreamableHttpOptions, AnUnusableSessionIdIsNeverGiven) {
    for (const std::string id : {"", "has space", "tab\tin", "caf\xc3\xa9"}) {
        StreamableHttpServer::Options options;
        options.port = kPort;
        int factoryCalls = 0;
        options.openSession = [&](HttpSessionOpening, Served) { ++factoryCalls; };
        options.makeSessionId = [id] { return id; };
        StreamableHttpServer endpoint(options);
        Answers answers;
        endpoint.handle(postRequest(initializeBody()), answers.responder());
        EXPECT_EQ(Value::parse(answers.only().body),
                  errorBody(-32603,
                            "Internal error: Could not start a session: the session id is not visible ASCII"))
            << id;
        EXPECT_EQ(factoryCalls, 0);
    }
}

// A JSON array of `count` copies of `element`.
std::string arrayOf(std::size_t count, const std::string& element) {
    std::string text = "[";
    for (std::size_t at = 0; at < count; ++at) {
        text += (at > 0 ? "," : "") + element;
    }
    return text + "]";
}

TEST_F(MCPStreamableHttp, ABatchOverTheLimitIsRefusedBeforeItsMembersAreRead) {
    const std::string id = initialize();
    const Value overLimit = errorBody(-32600, "Invalid Request: a batch of more than 256 messages");
    struct Case {
        std::string name;
        std::string body;
        bool withSession;
        bool refused;
    };
    const Case cases[] = {
        {"wide, without a session", arrayOf(100000, "0"), false, true},
        {"wide and never closed", arrayOf(300, "0").substr(0, 600), true, true},
        {"257 members in a session", arrayOf(257, "0"), true, true},
        {"256 members whose strings hold commas", arrayOf(256, R"("[,],{,}")"), true, false},
        {"one member holding a wide array", "[" + arrayOf(1000, "0") + "]", true, false},
        {"a wide object", "{" + std::string(R"("a":0,)") + R"("b":1})", true, false},
    };
    for (const Case& c : cases) {
        const HttpResponse answer =
            answerNow(postText(c.body, c.withSession ? std::optional<std::string>(id) : std::nullopt));
        const bool overBatch = answer.status == 400 && Value::parse(answer.body, nullptr, false) == overLimit;
        EXPECT_EQ(overBatch, c.refused) << c.name << ": " << answer.status << " " << answer.body;
    }
}

TEST_F(MCPStreamableHttp, ARequestAdmittedByItsListenerIsNotAdmittedAgain) {
    Answers answers;
    endpoint->handle(postRequest(initializeBody()), HttpAdmission::admit("bob"), answers.responder());
    ASSERT_EQ(answers.count(), 1u);
    EXPECT_EQ(answers.only().status, 200) << answers.only().body;
    EXPECT_EQ(admissions, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].owner, "bob");
    Answers refused;
    endpoint->handle(postRequest(initializeBody()),
                     HttpAdmission::refuse(HttpResponse::error(401, ErrorCode::invalidRequest, "no")),
                     refused.responder());
    EXPECT_EQ(refused.only().status, 401);
    EXPECT_EQ(admissions, 0);
}

} // namespace
} // namespace quorvel::mcp
