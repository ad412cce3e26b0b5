// Approval mode end to end over real loopback HTTP: the application's server stack and HTTP endpoint in the
// test process, an assistant's whole OAuth dance through the door (discovery, registration, authorization
// with the person's answer from a test prompter, exchange, MCP with the token), and every refusal on the way
// with its exact answer.

#include "EndToEndTest.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Location/ManualWatchdogTimer.h"
#include "QuorvelApp/Stack/HTTPEndpoint.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Access/ConnectionName.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/OAuthReply.h"
#include "QuorvelCore/OAuth/PKCE.h"
#include "QuorvelCore/Support/PercentEncoding.h"
#include "Support/HttpClient.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>

namespace quorvel::e2e {
namespace {

using json = nlohmann::json;
using testing::HttpAnswer;
using testing::HttpClient;
using namespace std::chrono_literals;

// Nothing in these tests listens on this port. The tests read the Location header of the 302 and
// never follow it, so the address only has to be a loopback one that was registered. exchange()
// holds the percent-encoded spelling of the same address, so the two must change together.
const std::string callback = "http://127.0.0.1:33418/callback";
// authorizeTarget() sends only the S256 challenge made from this; exchange() later sends the
// verifier itself as proof. It is 43 characters long, the shortest PKCE allows.
const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

/// Answers every question at once, yes or no as the test says, or holds it open unanswered; keeps what it
/// was asked.
class AnsweringPrompter final : public ConsentPrompter {
public:
    // The question is noted in `asked` before anything is decided, so held questions count as
    // asked too. `hold` is checked first: while it is set, `answer` has no effect. Otherwise the
    // question is settled before present() returns, with no further turn of the main queue.
    void present(const std::shared_ptr<ConsentQuestion>& question) override {
        asked.push_back(question->request());
        if (hold) {
            held.push_back(question);
        } else if (answer) {
            question->authorize();
        } else {
            question->deny();
        }
    }
    bool answer = true;
    bool hold = false;
    std::vector<ConsentRequest> asked;
    // Shared ownership keeps a question alive after it has closed, which lets a test press
    // Authorize too late.
    std::vector<std::shared_ptr<ConsentQuestion>> held;
};

// Parsing runs with exceptions off, so a body that is not JSON comes back as it is and shows up in
// the failed expectation. An object without /error/message gives an empty string.
std::string errorMessage(const HttpAnswer& answer) {
    const json body = json::parse(answer.body, nullptr, false);
    return body.is_object() ? body.value("/error/message"_json_pointer, std::string()) : answer.body;
}

// The value of `name` in the query of `address`, as sent (encoded).
std::string queryValue(const std::string& address, const std::string& name) {
    // Takes the first place where the text "name=" occurs. Asking for "error" in a refusal
    // therefore finds "error=" and not "error_description=", where an underscore follows the word.
    const std::size_t at = address.find(name + "=");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 1;
    // In "?code=abc&state=x" the name "code" is found at 1, so start is 1 + 4 + 1 = 6, the '&' is
    // at 9 and the length is 3: "abc". For the last parameter find() gives npos, and npos - start
    // is still larger than what remains, so substr() runs to the end.
    return address.substr(start, address.find('&', start) - start);
}

// The constructor only prepares settings and calendar data; nothing listens until start(). A test
// that wants another mode, opening or stored setting from the outset sets it before that call.
// Work posted to the main queue waits until the test runs it, so each test decides when a question
// reaches the prompter.
class OAuthRoadTest : public EndToEndTest {
protected:
    OAuthRoadTest() {
        // The default for these tests. One that needs token or open mode calls setMode() again
        // before start().
        setMode(defaults, EndpointAuth::approval);
        doubles->eventStore->setAuthorizationStatus(platform::EventKitEntityType::event,
                                                    platform::EventKitAuthorizationStatus::fullAccess);
        const auto home = doubles->eventStore->addCalendar(platform::EventKitEntityType::event, "Home");
        // Placed one hour after the fixture's fixed instant, so the calendar_today call in the
        // first test has an event to name in its text.
        doubles->eventStore->addEvent({std::nullopt, "Standup", home, InMemoryServices::now + 1h,
                                       InMemoryServices::now + 2h, false, std::nullopt, std::nullopt});
    }

    ~OAuthRoadTest() override {
        // A test may end without having called start(), so both pointers are checked. The stack is
        // stopped first, and only then does the endpoint let go of the door that belongs to it.
        if (stack) {
            stack->stop(20s);
        }
        if (endpoint) {
            endpoint->detach();
        }
    }

    // The order matters: the endpoint is built first because the stack's door is made from its
    // options, and the endpoint is attached only after the stack has started, to the door the
    // stack then holds. The final runAll() carries out whatever startup left on the main queue, so
    // a test begins with nothing pending from it.
    void start() {
        HTTPEndpoint::Parts parts;
        parts.socketPath = socketPath;
        parts.port = port;
        parts.defaults = defaults;
        parts.opening = opening;
        parts.now = [this] {
            // Zero-filled, so the insert below gets a terminated string even if the thread's name
            // cannot be read.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // The clock is called from server threads, and a std::set may not be changed by two of
            // them at once. The instant itself is atomic and needs no lock.
            const std::lock_guard guard(clockReadersLock);
            clockReaders.insert(name);
            return now.load();
        };
        // With a manual queue and a manual timer, a question comes up only when the test runs
        // mainQueue, and its deadline passes only when the test fires the timer.
        parts.consent = std::make_shared<ConsentAsker>(prompter, mainQueue, timer);
        endpoint = std::make_unique<HTTPEndpoint>(log.logger(), mainQueue, std::move(parts));
        ServerStack::Parts stackParts{doubles->services(), std::make_shared<AllGrantedStore>(), registry,
                                      socketPath, 4};
        stackParts.door = endpoint->doorOptions();
        stack = std::make_unique<ServerStack>(log.logger(), std::move(stackParts));
        stack->start();
        endpoint->attach(*stack->door());
        mainQueue.runAll();
    }

    HttpAnswer send(const std::string& method, const std::string& target, HttpClient::Headers headers = {},
                    const std::string& body = "") {
        // A fresh client for each request: what ties the steps together is carried in the targets,
        // headers and bodies, not in a client kept between them. It also lets a request on another
        // thread run beside one on the test's own.
        HttpClient client(port);
        return client.request(method, target, headers, body);
    }

    HttpAnswer registerClient(const std::string& body, HttpClient::Headers headers = {}) {
        headers.emplace_back("Content-Type", "application/json");
        return send("POST", "/register", headers, body);
    }

    // Needs an open invitation; without one the registration is answered with 403 and the
    // expectation below fails.
    std::string registeredClient() {
        const HttpAnswer answer = registerClient(json{
            {"client_name", "Probe"},
            {"redirect_uris", {callback}},
            {"grant_types", {"authorization_code"}},
            {"token_endpoint_auth_method", "none"}}.dump());
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void. The same holds for the other helpers here that return a
        // value.
        EXPECT_EQ(answer.status, 201) << answer.body;
        return json::parse(answer.body, nullptr, false).value("client_id", "");
    }

    // The state goes out as st%2B1, which decodes to "st+1". The encoded plus shows whether the
    // door decodes the state once on the way in and encodes it again on the way back. The redirect
    // address is put in unencoded, since ':' and '/' may stand in a query.
    std::string authorizeTarget(const std::string& clientID, const std::string& redirect = callback) const {
        return "/authorize?response_type=code&client_id=" + clientID + "&redirect_uri=" + redirect +
               "&code_challenge=" + PKCE::challenge(verifier) +
               "&code_challenge_method=S256&state=st%2B1&resource=http%3A%2F%2F127.0.0.1%3A" +
               std::to_string(port) + "%2Fmcp";
    }

    // Authorizes (the prompter answers) and returns where the waiting page's poll sends the browser.
    std::string authorizedLocation(const std::string& clientID) {
        // Needs a prompter that answers. If it held the question, the second poll below would get
        // the waiting page again and not the 302.
        const HttpAnswer waiting = send("GET", authorizeTarget(clientID));
        EXPECT_EQ(waiting.status, 200) << waiting.body;
        EXPECT_EQ(waiting.header("content-type"), "text/html; charset=utf-8");
        const std::string marker = "url=/authorize?quorvel_waiting=";
        const std::size_t at = waiting.body.find(marker);
        EXPECT_NE(at, std::string::npos) << waiting.body;
        // `at + 4` steps over "url=", so the target starts at "/authorize", and it ends before the
        // quote that closes the attribute. With the marker at 100 and the quote at 150, it starts
        // at 104 and is 150 - 100 - 4 = 46 characters long.
        const std::string poll = waiting.body.substr(at + 4, waiting.body.find('"', at) - at - 4);
        // Until the person answers, the poll gets the waiting page again.
        EXPECT_EQ(send("GET", poll).body, waiting.body);
        // The question reaches the prompter here and is answered inside this call, so the next
        // poll finds a decision. A person's no passes through here as well and comes back as a 302
        // with an error in place of the code.
        mainQueue.runAll();
        const HttpAnswer back = send("GET", poll);
        EXPECT_EQ(back.status, 302);
        EXPECT_EQ(back.header("cache-control"), "no-store");
        return back.header("location");
    }

    // `code` and `proof` are put into the form as given. A code taken with queryValue() is still
    // encoded as it was sent, which is what a form body needs.
    HttpAnswer exchange(const std::string& code, const std::string& clientID,
                        const std::string& proof = verifier, HttpClient::Headers headers = {}) {
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        return send("POST", "/token", headers,
                    "grant_type=authorization_code&code=" + code + "&client_id=" + clientID +
                        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A33418%2Fcallback&code_verifier=" + proof);
    }

    // An empty token leaves out the Authorization header altogether, which is how the tests make
    // an unauthenticated request. An empty session leaves out both session headers, as initialize
    // needs: it has no session yet. The version given here must stay the one that initialize()
    // asks for.
    HttpClient::Headers mcpHeaders(const std::string& token, const std::string& session = "") const {
        HttpClient::Headers headers{{"Accept", "application/json, text/event-stream"},
                                    {"Content-Type", "application/json"}};
        if (!token.empty()) {
            headers.emplace_back("Authorization", "Bearer " + token);
        }
        if (!session.empty()) {
            headers.emplace_back("MCP-Session-Id", session);
            headers.emplace_back("MCP-Protocol-Version", "2025-11-25");
        }
        return headers;
    }

    // Each accepted call opens a session of its own, whose id is in the answer's mcp-session-id
    // header. When asking is on, the call blocks until the question ends, so it must then run on
    // another thread than the one serving mainQueue.
    HttpAnswer initialize(const std::string& token) {
        return send(
            "POST", "/mcp", mcpHeaders(token),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
            R"("capabilities":{},"clientInfo":{"name":"oauth-road","version":"1.0"}}})");
    }

    // The whole dance; the access token.
    std::string accessToken() {
        // Registration is refused outside an invitation, so this has to come first.
        endpoint->oauth().invite();
        const std::string clientID = registeredClient();
        const std::string code = queryValue(authorizedLocation(clientID), "code");
        const HttpAnswer token = exchange(code, clientID);
        EXPECT_EQ(token.status, 200) << token.body;
        // Lets any work the exchange left on the main queue finish before the caller uses the
        // token.
        mainQueue.runAll();
        return json::parse(token.body, nullptr, false).value("access_token", "");
    }

    // Read once, in start(); a change after that has no effect.
    HTTPEndpoint::Opening opening = HTTPEndpoint::Opening::alwaysOpen;
    const int port = HttpClient::freePort();
    testing::LogCapture log;
    // A queue apart from mainQueue, so running or counting mainQueue covers only what the endpoint
    // and the consent asker post there.
    platform::ManualMainQueue registryQueue;
    std::shared_ptr<SessionRegistry> registry =
        std::make_shared<SessionRegistry>(log.logger(), registryQueue);
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<AnsweringPrompter> prompter = std::make_shared<AnsweringPrompter>();
    std::shared_ptr<ManualWatchdogTimer> timer = std::make_shared<ManualWatchdogTimer>();
    // Atomic because server threads read it through the clock while a test moves it.
    std::atomic<Instant> now{InMemoryServices::now};
    /// The names of the threads that read the clock: the OAuth requests read it as they run.
    std::mutex clockReadersLock;
    std::set<std::string> clockReaders;
    // Members are destroyed in reverse order, so the stack goes before the endpoint whose options
    // it was built from, and both go before the queues, the log and the clock's lock declared
    // above them.
    std::unique_ptr<HTTPEndpoint> endpoint;
    std::unique_ptr<ServerStack> stack;
};

TEST_F(OAuthRoadTest, AnAssistantDancesFromA401ToToolCalls) {
    start();
    // The origin without a trailing slash. The challenge and the resource's document must both
    // carry exactly this spelling.
    const std::string issuer = "http://127.0.0.1:" + std::to_string(port);

    // Unauthenticated: the challenge names the protected resource's document.
    const HttpAnswer refused = initialize("");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("www-authenticate"),
              "Bearer resource_metadata=\"" + issuer + "/.well-known/oauth-protected-resource/mcp\"");

    // Discovery.
    const HttpAnswer resource = send("GET", "/.well-known/oauth-protected-resource/mcp");
    EXPECT_EQ(resource.status, 200);
    EXPECT_EQ(resource.header("content-type"), "application/json");
    EXPECT_EQ(resource.header("cache-control"), "no-store");
    EXPECT_EQ(resource.body, OAuthDoor::protectedResourceMetadata(port));
    EXPECT_EQ(json::parse(resource.body).at("authorization_servers"), json::array({issuer}));
    const HttpAnswer server = send("GET", "/.well-known/oauth-authorization-server");
    EXPECT_EQ(server.status, 200);
    EXPECT_EQ(server.body, OAuthDoor::authorizationServerMetadata(port));

    // Registration while the user invites.
    endpoint->oauth().invite();
    const HttpAnswer registered =
        registerClient(json{{"client_name", "Probe"}, {"redirect_uris", {callback}}}.dump());
    ASSERT_EQ(registered.status, 201) << registered.body;
    EXPECT_EQ(registered.header("content-type"), "application/json");
    EXPECT_EQ(registered.header("cache-control"), "no-store");
    const json client = json::parse(registered.body);
    const std::string clientID = client.at("client_id");
    EXPECT_EQ(client.at("redirect_uris"), json::array({callback}));
    // The registration named no authentication method, and the answer still says "none" and gives
    // no secret: the client is a public one, which proves itself with PKCE at the exchange.
    EXPECT_EQ(client.at("token_endpoint_auth_method"), "none");
    EXPECT_FALSE(client.contains("client_secret"));

    // Authorization: the waiting page, its polls, the person's yes, the 302 with the code and the state.
    const std::string back = authorizedLocation(clientID);
    ASSERT_EQ(prompter->asked.size(), 1u);
    // The clock stands still in this test, so the registration and the question both carry the
    // same `now`. The state is compared decoded here, and encoded again in the redirect below.
    EXPECT_EQ(
        prompter->asked[0],
        ConsentRequest::authorization(
            {"", {clientID, "Probe", {callback}, now}, callback, "st+1", PKCE::challenge(verifier), now}));
    EXPECT_TRUE(back.starts_with(callback + "?code=quorvel_")) << back;
    EXPECT_EQ(queryValue(back, "state"), "st%2B1");

    // The exchange.
    const HttpAnswer token = exchange(queryValue(back, "code"), clientID);
    ASSERT_EQ(token.status, 200) << token.body;
    EXPECT_EQ(token.header("content-type"), "application/json");
    EXPECT_EQ(token.header("cache-control"), "no-store");
    const json credential = json::parse(token.body);
    // Exactly the token and its type: a refresh token or an expiry would make this fail.
    EXPECT_EQ(credential.size(), 2u) << token.body;
    EXPECT_EQ(credential.at("token_type"), "Bearer");
    const std::string secret = credential.at("access_token");
    mainQueue.runAll();
    // The invitation is over once the token is exchanged. Registering alone does not end it: the
    // refusals test registers two clients under one invitation.
    EXPECT_FALSE(endpoint->oauth().isInviting());

    // MCP with the token.
    const HttpAnswer opened = initialize(secret);
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string session = opened.header("mcp-session-id");
    // A JSON-RPC notification has no reply, so it is acknowledged with 202 and not 200.
    EXPECT_EQ(send("POST", "/mcp", mcpHeaders(secret, session),
                   R"({"jsonrpc":"2.0","method":"notifications/initialized"})")
                  .status,
              202);
    const HttpAnswer call =
        send("POST", "/mcp", mcpHeaders(secret, session),
             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"calendar_today"}})");
    ASSERT_EQ(call.status, 200) << call.body;
    const json result = json::parse(call.body).at("result");
    EXPECT_FALSE(result.value("isError", false)) << call.body;
    EXPECT_NE(result.at("content").at(0).at("text").get<std::string>().find("Standup"), std::string::npos);
    // No consent is asked for a session of an OAuth connection, even when the user wants to be asked.
    defaults->setBool("connections.askBefore", true);
    // This thread serves the main queue, and it is busy waiting for the answer here. A question
    // would therefore never be settled, so the 200 also shows that the session did not wait for
    // one.
    EXPECT_EQ(initialize(secret).status, 200);
    EXPECT_EQ(prompter->asked.size(), 1u);
}

TEST_F(OAuthRoadTest, TheOAuthRequestsRunOffTheWorkersThatServeTheRoads) {
    // Registrations and exchanges save files; the workers must never wait for one.
    start();
    ASSERT_FALSE(accessToken().empty());
    // The server is still running and may read the clock while the set is looked through.
    const std::lock_guard guard(clockReadersLock);
    // Checked before the loop, which would pass on an empty set. With this name present, the clock
    // is known to have been read by the OAuth thread.
    EXPECT_TRUE(clockReaders.contains("quorvel.oauth-1"));
    for (const std::string& name : clockReaders) {
        EXPECT_FALSE(name.starts_with("quorvel.wrk")) << name;
    }
}

TEST_F(OAuthRoadTest, ARevokedTokenStopsWorkingAtOnce) {
    start();
    const std::string secret = accessToken();
    const HttpAnswer opened = initialize(secret);
    ASSERT_EQ(opened.status, 200);
    const std::string session = opened.header("mcp-session-id");
    // The secret was issued a moment ago, so verify() has a row to give. Revoking goes by that
    // row's id, not by the secret.
    const HTTPConnection row = *endpoint->keys().verify(secret);

    endpoint->revoke(row.id);
    mainQueue.runAll();
    const HttpAnswer after = send("POST", "/mcp", mcpHeaders(secret, session),
                                  R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
    // The session opened before the revocation is refused as well, not only new ones.
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(initialize(secret).status, 401);
}

TEST_F(OAuthRoadTest, ExchangeRefusalsHaveTheirExactAnswers) {
    start();
    endpoint->oauth().invite();
    const std::string clientID = registeredClient();
    // The expected bodies come from the application's own reply builder. The test thus fixes which
    // error and which words are chosen, not how the JSON is laid out.
    const auto problem = [](OAuthErrorCode code, std::string_view text) {
        return OAuthReply::problem(400, code, text).body;
    };

    const std::string wrongProof = queryValue(authorizedLocation(clientID), "code");
    // As long as the real verifier, so it is refused because it does not match the challenge and
    // not because of its length.
    const HttpAnswer wrong = exchange(wrongProof, clientID, std::string(43, 'x'));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.header("content-type"), "application/json");
    EXPECT_EQ(wrong.body, problem(OAuthErrorCode::invalidGrant, OAuthCopy::verifierMismatch));

    const std::string used = queryValue(authorizedLocation(clientID), "code");
    // The first use must succeed, or the next refusal would not show that a code works only once.
    // A used code gets the same words as one never issued.
    EXPECT_EQ(exchange(used, clientID).status, 200);
    const HttpAnswer reused = exchange(used, clientID);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body, problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));

    const std::string late = queryValue(authorizedLocation(clientID), "code");
    // The code was issued at the old instant, so it is 121 seconds old when it is exchanged. The
    // sum is stored as a new value because an atomic time point has no += of its own.
    now = now.load() + 121s;
    const HttpAnswer expired = exchange(late, clientID);
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.body, problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));

    // "x" is no issued code, yet the answer is the 403 page about the origin and not invalidGrant:
    // the origin is judged before the code is looked at.
    const HttpAnswer foreign = exchange("x", clientID, verifier, {{"Origin", "http://evil.example"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, OAuthReply::page(403, OAuthCopy::refusedTitle, OAuthCopy::foreignOrigin).body);
}

TEST_F(OAuthRoadTest, AuthorizationAndRegistrationRefusalsHaveTheirExactAnswers) {
    start();
    // Outside an invitation.
    const HttpAnswer uninvited = registerClient(json{{"redirect_uris", {callback}}}.dump());
    EXPECT_EQ(uninvited.status, 403);
    EXPECT_EQ(uninvited.body, OAuthReply::problem(403, OAuthErrorCode::invalidClientMetadata,
                                                  OAuthCopy::notExpectingARegistration)
                                  .body);

    endpoint->oauth().invite();
    const HttpAnswer foreign =
        registerClient(json{{"redirect_uris", {callback}}}.dump(), {{"Origin", "https://evil.example"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(foreign.body, OAuthReply::page(403, OAuthCopy::refusedTitle, OAuthCopy::foreignOrigin).body);
    // A page of this machine is welcome.
    const HttpAnswer local =
        registerClient(json{{"redirect_uris", {callback}}}.dump(), {{"Origin", "http://localhost:6274"}});
    EXPECT_EQ(local.status, 201) << local.body;

    // The invitation is still open, so this refusal is about the redirect address alone.
    const HttpAnswer offMachine = registerClient(json{{"redirect_uris", {"https://evil.example/cb"}}}.dump());
    EXPECT_EQ(offMachine.status, 400);
    EXPECT_EQ(offMachine.body, OAuthReply::problem(400, OAuthErrorCode::invalidRedirectURI,
                                                   OAuthDoor::redirectURIRefusal("https://evil.example/cb"))
                                   .body);

    const std::string clientID = registeredClient();
    // Only the path differs from the registered address, and that is enough to refuse it. The
    // answer is a page and not a redirect, since a redirect would send the browser to the very
    // address that was not accepted.
    const HttpAnswer unregistered = send("GET", authorizeTarget(clientID, "http://127.0.0.1:33418/other"));
    EXPECT_EQ(unregistered.status, 400);
    EXPECT_EQ(unregistered.body,
              OAuthReply::page(400, OAuthCopy::refusedTitle,
                               OAuthDoor::redirectURIRefusal("http://127.0.0.1:33418/other"))
                  .body);
    // None of the refusals so far got as far as asking the person.
    EXPECT_TRUE(prompter->asked.empty());

    prompter->answer = false;
    const std::string denied = authorizedLocation(clientID);
    // The state comes back with a refusal too, so the client can match it to its request. Spaces
    // in the description are written as %20, not as '+'.
    EXPECT_EQ(denied,
              callback +
                  "?error=access_denied&error_description=The%20person%20at%20this%20computer%20denied%20the%"
                  "20request.&state=st%2B1");
}

TEST_F(OAuthRoadTest, ARegistrationBodyIsBoundedBeforeItIsRead) {
    start();
    endpoint->oauth().invite();
    HttpClient client(port);
    // Only the headers are sent. The announced length is 4 × 1024 × 1024 + 1, one byte over 4 MiB,
    // and the 413 has to come from that number alone: a server that waited for the body would
    // leave read() without an answer.
    client.write("POST /register HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nContent-Type: application/json\r\nContent-Length: 4194305\r\n\r\n");
    EXPECT_EQ(client.read().status, 413);
    // Nesting deeper than the parser takes is refused as no JSON object.
    const HttpAnswer deep = registerClient(std::string(100000, '[') + std::string(100000, ']'));
    // The body is 200,000 bytes, far below the length refused above, so it gets past the size
    // check and reaches the parser.
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(
        deep.body,
        OAuthReply::problem(400, OAuthErrorCode::invalidClientMetadata, OAuthCopy::registrationNotJSON).body);
}

TEST_F(OAuthRoadTest, OutsideApprovalModeTheOAuthPathsAreRefused) {
    setMode(defaults, EndpointAuth::token);
    start();
    const HttpAnswer page = send("GET", "/.well-known/oauth-authorization-server");
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(page.body,
              OAuthReply::page(
                  404, OAuthCopy::refusedTitle,
                  "Quorvel has no local address on this computer. Settings \u2192 Connections says why.")
                  .body);
    // Only the bare scheme: without resource_metadata the client is not pointed to OAuth
    // discovery, which is refused in this mode.
    EXPECT_EQ(initialize("").header("www-authenticate"), "Bearer");
}

TEST_F(OAuthRoadTest, SessionsWaitForThePersonWhenAskedTo) {
    setMode(defaults, EndpointAuth::token);
    defaults->setBool("connections.askBefore", true);
    start();
    const std::string token = endpoint->tokens().cached()->secret;

    prompter->answer = false;
    // The door waits for the answer on the main queue, which this thread serves meanwhile.
    std::future<HttpAnswer> refusing = std::async(std::launch::async, [&] { return initialize(token); });
    // Each try runs the main queue on this thread, and the prompter is called from there, so
    // `asked` can be read without a lock.
    ASSERT_TRUE(eventually([&] { return mainQueue.runAll() > 0 && !prompter->asked.empty(); }));
    const HttpAnswer refused = refusing.get();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorMessage(refused),
              "Invalid Request: The person at this computer did not allow this connection.");
    EXPECT_EQ(prompter->asked[0].title, "An assistant wants to connect");
    EXPECT_EQ(log.count("http session denied by the person at this computer connection=\"Other assistant\""),
              1u)
        << log.text();
    EXPECT_TRUE(registry->sessions().empty());

    prompter->answer = true;
    std::future<HttpAnswer> allowing = std::async(std::launch::async, [&] { return initialize(token); });
    // The denied question is still in the list, so the new one makes two.
    ASSERT_TRUE(eventually([&] { return mainQueue.runAll() > 0 && prompter->asked.size() == 2; }));
    EXPECT_EQ(allowing.get().status, 200);
}

/// How a question may end with no answer from the person: the local address switched off, the mode it was
/// asked under changed, the endpoint token it came with revoked, its deadline passed, or Quorvel quit.
enum class QuestionEnd : std::uint8_t { addressOff, modeChanged, revoked, lapsed, quit };

// One way for a question to end, with what the client and the log must then say.
struct QuestionEndCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // The question is an OAuth authorization's; else a new session's with asking on, in open mode (in
    // token mode for a revoked token).
    bool oauth;
    QuestionEnd end;
    // What the client is told, and the line that says why.
    const char* words;
    // Must be found in the log exactly once.
    const char* line;
};

class QuestionEndTest : public OAuthRoadTest, public ::testing::WithParamInterface<QuestionEndCase> {
protected:
    QuestionEndTest() {
        // Runs after the fixture's own constructor and before start(), so the door follows the
        // stored switch from the beginning and addressOff can close it.
        opening = HTTPEndpoint::Opening::followLocalAddress;
        defaults->setBool("connections.localAddress", true);
        prompter->hold = true;
    }

    // Changing a setting is not enough by itself here: the test also makes the call that has the
    // endpoint act on it. Whatever has to follow on the main queue is run by the caller.
    void end(QuestionEnd how) {
        switch (how) {
        case QuestionEnd::addressOff:
            defaults->setBool("connections.localAddress", false);
            endpoint->matchDoor(endpoint->keys().connections());
            break;
        case QuestionEnd::modeChanged:
            // The new mode must differ from the one the question was asked under: an OAuth
            // question is asked in approval mode and so moves to token, a session's is asked in
            // open mode and so moves to approval.
            setMode(defaults, GetParam().oauth ? EndpointAuth::token : EndpointAuth::approval);
            endpoint->onAuthChanged();
            break;
        case QuestionEnd::revoked:
            endpoint->revoke(tokenHolder);
            break;
        case QuestionEnd::lapsed:
            // The question's timer is the one started last. With three started, index 2 is fired.
            timer->fire(timer->startedCount() - 1);
            break;
        case QuestionEnd::quit:
            // The fixture's destructor calls stop() a second time after this.
            stack->stop();
            break;
        }
    }

    // Opens the door again in approval mode, as it was for an OAuth question.
    void reopen() {
        // Both settings are in place before either call below, so neither acts on a mix of old and
        // new.
        setMode(defaults, EndpointAuth::approval);
        defaults->setBool("connections.localAddress", true);
        endpoint->onAuthChanged();
        endpoint->matchDoor(endpoint->keys().connections());
        mainQueue.runAll();
    }

    // The stored connection set up with the endpoint token, for a revoked token.
    std::string tokenHolder;
};

// A question outlives neither the door, nor the mode or token it was asked under, nor its deadline: each
// ending closes it, the client is told what happened (never an internal error, never that the person denied
// it), and Authorize pressed after that lets nothing in and is not recorded.
TEST_P(QuestionEndTest, TellsTheClientWhatEndedIt) {
    const QuestionEndCase& c = GetParam();
    std::string token;
    if (!c.oauth) {
        // In open mode `token` stays empty and initialize() sends no Authorization header. A
        // revocation needs a token to revoke, so that case runs in token mode.
        setMode(defaults, c.end == QuestionEnd::revoked ? EndpointAuth::token : EndpointAuth::open);
        defaults->setBool("connections.askBefore", true);
    }
    start();
    if (c.end == QuestionEnd::revoked) {
        token = endpoint->tokens().cached()->secret;
        // Ties the endpoint token to a stored connection. revoke() takes a connection's id, so
        // without this row there would be nothing to name in end().
        tokenHolder = endpoint->keys()
                          .record(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken,
                                  AccessKey{token})
                          .id;
    }
    // Hides the fixture's member of the same name, which start() has already read.
    std::future<HttpAnswer> opening;
    std::string poll;
    if (c.oauth) {
        endpoint->oauth().invite();
        const std::string clientID = registeredClient();
        // authorizedLocation() cannot be used here: it expects an answer, and this prompter holds
        // the question.
        const HttpAnswer waiting = send("GET", authorizeTarget(clientID));
        ASSERT_EQ(waiting.status, 200) << waiting.body;
        const std::string marker = "url=/authorize?quorvel_waiting=";
        const std::size_t at = waiting.body.find(marker);
        ASSERT_NE(at, std::string::npos) << waiting.body;
        poll = waiting.body.substr(at + 4, waiting.body.find('"', at) - at - 4);
    } else {
        opening = std::async(std::launch::async, [&] {
            // The request blocks until the question ends, while this thread serves the main queue.
            // An exception left uncaught would be kept in the future and thrown again by
            // opening.get().
            try {
                return initialize(token);
            } catch (const std::exception&) {
                // The door closed the connection unanswered.
                return HttpAnswer{};
            }
        });
    }
    ASSERT_TRUE(eventually([&] {
        mainQueue.runAll();
        return !prompter->held.empty();
    }));
    const std::shared_ptr<ConsentQuestion> question = prompter->held.front();
    // A question waiting for its answer is nobody connected: the panel and the Connections pane count the
    // registry's sessions.
    registry->flush();
    EXPECT_TRUE(registry->sessions().empty());

    end(c.end);
    // The closing may come from another thread or a later turn of the queue, so it is waited for
    // and not checked once.
    ASSERT_TRUE(eventually([&] {
        mainQueue.runAll();
        return question->closed();
    })) << "the question went with what asked it";
    // Pressed only once the question is closed, and the queue is run again afterwards, so any
    // effect it had would show in the log lines counted below.
    question->authorize();
    mainQueue.runAll();

    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    EXPECT_EQ(log.count("denied by the person"), 0u) << log.text();
    EXPECT_EQ(log.count("oauth denied"), 0u) << log.text();
    if (c.oauth) {
        EXPECT_EQ(log.count("oauth authorized"), 0u) << log.text();
        // The description is decoded before it is compared, with '+' read as a space as in form
        // encoding, so the check is on the words and not on their spelling. queryValue() gives an
        // empty string for a missing parameter, which is how the absence of a code is checked.
        const auto refusedWithWords = [&](const HttpAnswer& back) {
            EXPECT_EQ(back.status, 302) << back.body;
            const std::string location = back.header("location");
            EXPECT_EQ(queryValue(location, "error"), "access_denied");
            EXPECT_EQ(
                PercentEncoding::decoded(queryValue(location, "error_description"), {.plusIsSpace = true}),
                c.words)
                << location;
            EXPECT_EQ(queryValue(location, "code"), "");
        };
        if (c.end != QuestionEnd::addressOff) {
            // The address is still open: the waiting browser is sent back at once.
            refusedWithWords(send("GET", poll));
        }
        if (c.end == QuestionEnd::modeChanged) {
            // Any other OAuth request is still refused outside approval mode.
            EXPECT_EQ(send("GET", "/authorize?quorvel_waiting=unknown").status, 404);
        }
        // Once the browser can reach Quorvel again in approval mode, its poll is sent back with the refusal.
        reopen();
        // For every ending but addressOff this asks the same poll a second time: the refusal is
        // not used up by the first browser that fetches it.
        refusedWithWords(send("GET", poll));
    } else {
        // The refusal is written before the door closes, whichever way the question ended.
        const HttpAnswer answer = opening.get();
        EXPECT_EQ(answer.status, 403) << answer.body;
        EXPECT_EQ(errorMessage(answer), "Invalid Request: " + std::string(c.words));
        EXPECT_EQ(log.count("http session opened"), 0u) << log.text();
        EXPECT_EQ(log.count("failed to start"), 0u) << log.text();
        EXPECT_TRUE(registry->sessions().empty());
    }
}

// A session closed by a change of mode before its question came up on the main queue is refused without
// asking anybody.
TEST_F(OAuthRoadTest, ASessionEndedBeforeItsQuestionCameUpIsRefusedUnasked) {
    setMode(defaults, EndpointAuth::open);
    defaults->setBool("connections.askBefore", true);
    start();
    std::future<HttpAnswer> opening = std::async(std::launch::async, [&] { return initialize(""); });
    // Only counts the pending work and does not run it. Running the queue here would put the
    // question to the prompter before the mode changes.
    ASSERT_TRUE(eventually([&] { return mainQueue.pendingCount() > 0; })) << "the question waits its turn";
    setMode(defaults, EndpointAuth::token);
    endpoint->onAuthChanged();
    // The question's turn comes only now, after its session was ended, so it must be dropped
    // without reaching the prompter.
    mainQueue.runAll();
    const HttpAnswer answer = opening.get();
    EXPECT_EQ(answer.status, 403) << answer.body;
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_EQ(log.count("http session refused: the mode changed before an answer"), 1u) << log.text();
    EXPECT_TRUE(registry->sessions().empty());
}

// Sessions go through all five endings. No OAuth case ends with quit, because that branch reopens
// the door and polls again, which needs a stack that still runs. The deadline cases fire the timer
// by hand, so no test waits the 300 seconds named in the words. The last argument names each test
// after its case, as in "TellsTheClientWhatEndedIt/SessionLapsed".
INSTANTIATE_TEST_SUITE_P(
    Ends, QuestionEndTest,
    ::testing::Values(
        QuestionEndCase{
            "SessionModeChanged", false, QuestionEnd::modeChanged,
            "Quorvel changed who gets in before anyone answered, so this connection was not opened. "
            "Connect again.",
            "http session refused: the mode changed before an answer"},
        QuestionEndCase{
            "SessionAddressOff", false, QuestionEnd::addressOff,
            "The local address was switched off before anyone answered, so this connection was not "
            "opened.",
            "http session refused: the local address was switched off before an answer"},
        QuestionEndCase{"SessionTokenRevoked", false, QuestionEnd::revoked,
                        "This connection was revoked before anyone answered, so it was not opened.",
                        "http session refused: its connection was revoked before an answer"},
        QuestionEndCase{
            "SessionLapsed", false, QuestionEnd::lapsed,
            "Nobody answered within 300 seconds, so this connection was not opened. Connect again to "
            "be asked again.",
            "http session refused: nobody answered in time"},
        QuestionEndCase{"SessionQuorvelQuit", false, QuestionEnd::quit,
                        "Quorvel quit before anyone answered, so this connection was not opened.",
                        "http session refused: Quorvel quit before an answer"},
        QuestionEndCase{
            "OAuthModeChanged", true, QuestionEnd::modeChanged,
            "Quorvel changed who gets in before anyone answered, so this connection was not opened. "
            "Connect again.",
            "oauth refused: the mode changed before an answer"},
        QuestionEndCase{
            "OAuthAddressOff", true, QuestionEnd::addressOff,
            "The local address was switched off before anyone answered, so this connection was not "
            "opened.",
            "oauth refused: the local address was switched off before an answer"},
        QuestionEndCase{
            "OAuthLapsed", true, QuestionEnd::lapsed,
            "Nobody answered within 300 seconds, so this connection was not opened. Connect again to "
            "be asked again.",
            "oauth refused: nobody answered in time"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel::e2e
