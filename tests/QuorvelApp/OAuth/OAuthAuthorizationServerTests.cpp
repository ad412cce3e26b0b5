/*
 * Drives the authorization server through handle(), as a client application and a browser would,
 * and checks replies, log lines, saved files and issued connections. The usual path is to invite,
 * register, authorize, drain the main queue so that the question is put up, answer it, poll for a
 * redirect carrying a code, and exchange that code for a token. The fixture holds the shared
 * state: files, defaults, clock, timer and queue. Window and observer work waits for runAll(), so
 * a test can look at the state between two steps.
 */
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Location/ManualWatchdogTimer.h"
#include "QuorvelCore/OAuth/OAuthClientStoreFile.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/PKCE.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A fixed starting time, so that saved timestamps and remaining delays can be compared exactly.
const Instant serverStart = utcInstant(2026, 3, 11, 9, 30);
const std::string callback = "http://127.0.0.1:8080/callback";
// Sixty characters, inside the 43 to 128 that PKCE allows. authorize() sends its challenge and
// exchange() sends the verifier itself, so both must use this one value.
const std::string verifier(60, 'q');

class ServerTestPrompter final : public ConsentPrompter {
public:
    // Holds questions without answering them, in the order they were put up, so back() is the
    // newest.
    void present(const std::shared_ptr<ConsentQuestion>& question) override { shown.push_back(question); }
    std::vector<std::shared_ptr<ConsentQuestion>> shown;
};

std::string location(const OAuthReply& reply) {
    const auto found = reply.headers.find("Location");
    // A reply that is not a redirect gives an empty string, so a later comparison fails instead of
    // throwing.
    return found == reply.headers.end() ? "" : found->second;
}

// The value of `name` in the query of `address`, as sent (encoded).
std::string queryValue(const std::string& address, const std::string& name) {
    const std::size_t at = address.find(name + "=");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 1;
    // For "?code=abc&state=st" and the name code this gives "abc". For the last parameter find()
    // returns npos; npos - start is still longer than the rest, and substr() stops at the end.
    return address.substr(start, address.find('&', start) - start);
}

/// A server over files in a temporary folder, in-memory user defaults, a main queue the test drains, a held
/// prompter the test answers for the person, and a clock the test moves.
class OAuthAuthorizationServerTest : public ::testing::Test {
protected:
    // Done in the constructor body because make() uses the log, queue, defaults, keys and clock,
    // and all members are constructed by then.
    OAuthAuthorizationServerTest() { server = make(asker); }

    std::shared_ptr<OAuthAuthorizationServer> make(std::shared_ptr<ConsentAsker> consent) {
        // Every server made here works over the same files, defaults, key registry and id counter,
        // so a second call acts as a restart. The clock is a lambda that reads now when called, so
        // moving now affects a server already running.
        return std::make_shared<OAuthAuthorizationServer>(
            log.logger(), mainQueue,
            OAuthAuthorizationServer::Parts{std::make_shared<OAuthClientStore>(socketPath), keys, 13579,
                                            std::make_shared<DefaultsOAuthInvitation>(defaults),
                                            std::move(consent), [this] { return now; },
                                            [this] { return "ID-" + std::to_string(++ids); }});
    }

    OAuthReply send(const std::string& method, const std::string& path, std::optional<std::string> query = {},
                    std::optional<std::string> body = {}, std::optional<std::string> origin = {}) {
        // Goes to whichever server is current, so tests that replace the server keep using the
        // same helpers.
        return server->handle(method, path, query, body, origin);
    }

    // Registers a client and returns its id.
    std::string registerClient(const std::string& name = "Probe") {
        // Needs an open invitation, otherwise the status check below fails. The auth method "none"
        // registers a client that holds no secret and relies on PKCE.
        const OAuthReply reply = send(
            "POST", "/register", {},
            json{{"redirect_uris", {callback}}, {"client_name", name}, {"token_endpoint_auth_method", "none"}}
                .dump());
        EXPECT_EQ(reply.status, 201) << reply.body;
        // A JSON object without client_id gives an empty string, and the test goes on with that.
        return json::parse(reply.body, nullptr, false).value("client_id", "");
    }

    OAuthReply authorize(const std::string& clientID) {
        // A complete request whose redirect address matches the registered one. The state "st" is
        // expected back unchanged in redirects, whether the answer is a code or an error.
        return send("GET", "/authorize",
                    "response_type=code&client_id=" + clientID + "&redirect_uri=" + callback +
                        "&code_challenge=" + PKCE::challenge(verifier) +
                        "&code_challenge_method=S256&state=st");
    }

    static std::string waitingID(const OAuthReply& page) {
        const std::string marker = "quorvel_waiting=";
        const std::size_t at = page.body.find(marker);
        // Takes the text between the marker and the next double quote: a page holding
        // quorvel_waiting=ID-3" gives ID-3. A page without the marker, such as a refusal, gives an
        // empty string.
        return at == std::string::npos
                   ? ""
                   : page.body.substr(at + marker.size(), page.body.find('"', at) - at - marker.size());
    }

    // The waiting page asks again on the path of the original request; the query parameter is what
    // tells a poll from a new request.
    OAuthReply poll(const std::string& id) { return send("GET", "/authorize", "quorvel_waiting=" + id); }

    OAuthReply exchange(const std::string& code, const std::string& clientID) {
        // The redirect address and client id repeat those of the authorize request, and the
        // verifier must hash to the challenge sent there.
        return send("POST", "/token", {},
                    "grant_type=authorization_code&code=" + code + "&client_id=" + clientID +
                        "&redirect_uri=" + callback + "&code_verifier=" + verifier + "&resource=x");
    }

    // Registers, authorizes and approves; the code the browser is sent back with.
    std::string approvedCode(const std::string& clientID) {
        // The id is read from the reply before the queue runs, as the request is already waiting
        // by then and just its window is still to be opened.
        const std::string id = waitingID(authorize(clientID));
        mainQueue.runAll();
        EXPECT_FALSE(prompter->shown.empty());
        if (!prompter->shown.empty()) {
            // Answers the newest question; older ones from earlier calls stay in the list.
            prompter->shown.back()->authorize();
        }
        // The answer itself returns nothing to the client; the code reaches it in the redirect
        // that the next poll collects.
        return queryValue(location(poll(id)), "code");
    }

    testing::TemporaryFolder folder;
    // Both stores are given the socket's path and keep their files beside it in this folder, which
    // is how clientsFile below can name one of them.
    const std::string socketPath = folder.file("mcp.sock");
    const std::string clientsFile = folder.file("oauth-clients.json");
    testing::LogCapture log;
    platform::ManualMainQueue mainQueue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    // Tests move this forward by hand. It is separate from the timer: changing it fires no
    // deadline, and firing a deadline does not change it.
    Instant now = serverStart;
    int ids = 0;
    // Uses the log and the main queue, so it must stay below them. The tests keep this pointer to
    // look at connections the server adds.
    std::shared_ptr<AccessKeyRegistry> keys = std::make_shared<AccessKeyRegistry>(
        std::make_shared<HTTPConnectionStore>(socketPath), log.logger(), mainQueue, [this] { return now; });
    std::shared_ptr<ServerTestPrompter> prompter = std::make_shared<ServerTestPrompter>();
    std::shared_ptr<ManualWatchdogTimer> timer = std::make_shared<ManualWatchdogTimer>();
    std::shared_ptr<ConsentAsker> asker = std::make_shared<ConsentAsker>(prompter, mainQueue, timer);
    // Empty until the constructor body fills it; tests that stand for a restart or for headless
    // use assign a new one.
    std::shared_ptr<OAuthAuthorizationServer> server;
};

TEST_F(OAuthAuthorizationServerTest, RoutesByExactPathAndMethod) {
    // Both the bare address and the one ending in /mcp must answer with this same document.
    const OAuthReply resource = OAuthReply::json(200, OAuthDoor::protectedResourceMetadata(13579));
    EXPECT_EQ(send("GET", "/.well-known/oauth-protected-resource"), resource);
    EXPECT_EQ(send("GET", "/.well-known/oauth-protected-resource/mcp"), resource);
    EXPECT_EQ(send("get", "/.well-known/oauth-authorization-server"),
              OAuthReply::json(200, OAuthDoor::authorizationServerMetadata(13579)));
    struct Case {
        std::string method;
        std::string path;
        OAuthReply expected;
    };
    const OAuthReply noSuchPath = OAuthReply::page(404, OAuthCopy::refusedTitle, OAuthCopy::noSuchPath);
    // Known paths with a wrong method get a 405 that names the right one. A trailing slash or a
    // capital letter makes a path unknown, so "/register/" and "/Token" get the 404 page even
    // though the method would fit.
    const Case cases[] = {
        {"GET", "/register", OAuthReply::methodNotAllowed("POST")},
        {"POST", "/authorize", OAuthReply::methodNotAllowed("GET")},
        {"GET", "/token", OAuthReply::methodNotAllowed("POST")},
        {"POST", "/.well-known/oauth-protected-resource", OAuthReply::methodNotAllowed("GET")},
        {"DELETE", "/.well-known/oauth-authorization-server", OAuthReply::methodNotAllowed("GET")},
        {"POST", "/register/", noSuchPath},
        {"POST", "/Token", noSuchPath},
        {"GET", "/.well-known/openid-configuration", noSuchPath},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.method, c.path), c.expected) << c.method << " " << c.path;
    }
    // Checked on the header itself, since the table above compares against a reply built by the
    // same helper the server may use.
    EXPECT_EQ(send("GET", "/register").headers.at("Allow"), "POST");
    // A method in lower case is served.
    EXPECT_EQ(send("get", "/authorize", "client_id=nobody").status, 400);
}

TEST_F(OAuthAuthorizationServerTest, RegistrationsNeedAnOpenInvitation) {
    std::vector<bool> told;
    server->observe([&](bool inviting) { told.push_back(inviting); });
    // Sent directly rather than through registerClient(), which expects a 201.
    const OAuthReply refused = send("POST", "/register", {}, R"({"redirect_uris":["http://localhost/cb"]})");
    EXPECT_EQ(refused, OAuthReply::problem(403, OAuthErrorCode::invalidClientMetadata,
                                           OAuthCopy::notExpectingARegistration));
    EXPECT_EQ(log.count("oauth registration refused status=403"), 1u) << log.text();
    // A refused registration must leave nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(clientsFile));

    server->invite();
    EXPECT_TRUE(server->isInviting());
    // The setting is stored before invite() returns, while the observers wait for the queue.
    EXPECT_TRUE(defaults->boolForKey("connections.invitingOther"));
    EXPECT_TRUE(told.empty()) << "observers are told on the main queue";
    mainQueue.runAll();
    EXPECT_EQ(told, std::vector<bool>{true});

    // The spaces and the line break around the name must be gone in the saved client and in the
    // log line.
    const std::string id = registerClient(" Probe \n");
    // The counter starts at 0 and is raised before use, so ID-2 means that one id had been drawn
    // earlier.
    EXPECT_EQ(id, "ID-2");
    std::ifstream file(clientsFile);
    // Reads the file back with the store's own decoder, which proves that the registration reached
    // the disk and not just memory.
    const std::vector<OAuthClient> saved =
        OAuthClientStoreFile::decode(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (OAuthClient{"ID-2", "Probe", {callback}, serverStart}));
    EXPECT_EQ(log.count("oauth client registered name=Probe"), 1u) << log.text();
}

TEST_F(OAuthAuthorizationServerTest, ARegistrationThatCannotBeSavedStillAnswers) {
    server->invite();
    // A non-empty directory at the .new path stands in the way of the save, so saving fails while
    // the rest of the registration goes on.
    std::filesystem::create_directories(clientsFile + ".new/x");
    const std::string id = registerClient();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(log.count("error: registration not saved error="), 1u) << log.text();
    // The client stays registered in memory although it could not be written.
    EXPECT_EQ(server->clients().size(), 1u);
}

TEST_F(OAuthAuthorizationServerTest, TheWholeDanceIssuesOneOAuthConnection) {
    server->invite();
    // Drains the notice of the opening before observing, so that told will hold just the closing
    // at the end.
    mainQueue.runAll();
    std::vector<bool> told;
    server->observe([&](bool inviting) { told.push_back(inviting); });
    const std::string client = registerClient();

    const OAuthReply waiting = authorize(client);
    const std::string id = waitingID(waiting);
    // Builds the expected page from the extracted id, so the comparison covers the whole reply.
    EXPECT_EQ(waiting, OAuthReply::waiting(id));
    EXPECT_TRUE(prompter->shown.empty()) << "the window opens on the main queue";
    mainQueue.runAll();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0]->request().title,
              "An application calling itself \u201cProbe\u201d wants to connect");
    // Polling before an answer changes nothing: the same waiting page comes back and the request
    // stays open.
    EXPECT_EQ(poll(id), OAuthReply::waiting(id));

    // Another request meanwhile is busy and opens no second window.
    EXPECT_EQ(authorize(client).status, 429);
    // Gives a wrongly posted second window the chance to appear before the count is checked.
    mainQueue.runAll();
    EXPECT_EQ(prompter->shown.size(), 1u);

    prompter->shown[0]->authorize();
    // The line is logged with the answer, before the browser has polled.
    EXPECT_EQ(log.count("oauth authorized name=Probe"), 1u) << log.text();
    const OAuthReply back = poll(id);
    EXPECT_EQ(back.status, 302);
    EXPECT_TRUE(location(back).starts_with(callback + "?code=quorvel_")) << location(back);
    EXPECT_TRUE(location(back).ends_with("&state=st")) << location(back);
    // The value is kept as sent and goes back into the token request without decoding.
    const std::string code = queryValue(location(back), "code");

    const OAuthReply token = exchange(code, client);
    ASSERT_EQ(token.status, 200) << token.body;
    const std::string secret = json::parse(token.body).at("access_token");
    EXPECT_EQ(token, OAuthReply::token(secret));
    // Approval alone gives a code; the connection comes from the exchange, so the registry is
    // looked at here.
    const std::vector<HTTPConnection> rows = keys->connections();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, ConnectionName::other("Probe"));
    EXPECT_EQ(rows[0].credential, CredentialKind::oauthToken);
    // The secret handed to the client must lead back to this very row, which ties the token reply
    // to the stored connection.
    EXPECT_EQ(keys->verify(secret), rows[0]);
    EXPECT_EQ(log.count("oauth connection added connection=Probe"), 1u) << log.text();
    // The invitation closes; the clients stay.
    EXPECT_FALSE(server->isInviting());
    // Closed in the stored defaults as well, or a restart would open the invitation again.
    EXPECT_FALSE(defaults->boolForKey("connections.invitingOther"));
    mainQueue.runAll();
    // One entry, so the observer heard of the closing once and of nothing else.
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_EQ(server->clients().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(clientsFile));
    // The code served its one exchange.
    EXPECT_EQ(exchange(code, client),
              OAuthReply::problem(400, OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));

    // A registered client may ask again later without an invitation.
    const std::string again = approvedCode(client);
    // The second exchange adds a row for the same client rather than replacing the first.
    EXPECT_EQ(exchange(again, client).status, 200);
    EXPECT_EQ(keys->connections().size(), 2u);
}

TEST_F(OAuthAuthorizationServerTest, EveryWayButAuthorizeRefusesAndSaysWhetherThePersonDenied) {
    server->invite();
    const std::string client = registerClient();
    const struct {
        const char* way;
        std::function<void(ConsentQuestion&)> act;
        std::string words;
        std::string line;
    } cases[] = {
        {"deny", [](ConsentQuestion& question) { question.deny(); }, std::string(OAuthCopy::denied),
         "oauth denied name=Probe"},
        {"close", [](ConsentQuestion& question) { question.close(); }, std::string(OAuthCopy::denied),
         "oauth denied name=Probe"},
        {"deadline",
         [this](ConsentQuestion&) {
             // Fires the newest deadline, as earlier cases have started their own. The lapse
             // itself runs on the main queue, hence the drain.
             timer->fire(timer->startedCount() - 1);
             mainQueue.runAll();
         },
         "Nobody answered within 300 seconds, so this connection was not opened. Connect again to be asked "
         "again.",
         "oauth refused: nobody answered in time name=Probe"},
    };
    for (const auto& c : cases) {
        // Denying and closing log the same line, so an absolute count would not do: the close case
        // starts at 1 and must end at 2.
        const std::size_t lines = log.count(c.line);
        const std::string id = waitingID(authorize(client));
        mainQueue.runAll();
        ASSERT_FALSE(prompter->shown.empty());
        c.act(*prompter->shown.back());
        // The client sees access_denied in all three cases; just the description tells a refusal
        // by the person from a lapsed deadline.
        EXPECT_EQ(poll(id), OAuthReply::redirect(OAuthReply::appending(
                                {{"error", "access_denied"}, {"error_description", c.words}, {"state", "st"}},
                                callback)))
            << c.way;
        EXPECT_EQ(log.count(c.line), lines + 1) << c.way << log.text();
    }
    // None of the refusals may leave a connection behind.
    EXPECT_TRUE(keys->connections().empty());
}

TEST_F(OAuthAuthorizationServerTest, WithNobodyToAskEveryRequestIsDeniedAtOnce) {
    // A null asker stands for headless mode, where there is no window to put a question in.
    server = make(nullptr);
    server->invite();
    const std::string client = registerClient();
    // The redirect is the direct reply to the request; no waiting page and no poll come between.
    const OAuthReply reply = authorize(client);
    // Nobody was asked: the description says so, not that a person denied it.
    EXPECT_EQ(reply, OAuthReply::redirect(
                         OAuthReply::appending({{"error", "access_denied"},
                                                {"error_description", std::string(OAuthCopy::nobodyToAsk)},
                                                {"state", "st"}},
                                               callback)));
    EXPECT_EQ(reply.headers.at("Location").find("person"), std::string::npos);
    EXPECT_EQ(log.count("oauth denied: no window to ask in headless mode name=Probe"), 1u) << log.text();
    // runAll() returns how many items ran, so zero shows that no window was queued.
    EXPECT_EQ(mainQueue.runAll(), 0u);
    // Nothing stays pending: the next request is not refused as busy.
    EXPECT_EQ(authorize(client).status, 302);
}

TEST_F(OAuthAuthorizationServerTest, AWithdrawnQuestionTellsTheClientNobodyAnswered) {
    using Withdrawal = OAuthAuthorizationServer::Withdrawal;
    // Each reason has its own words for the client and its own log line, and none of them may read
    // as a denial.
    const struct {
        Withdrawal why;
        std::string_view words;
        std::string line;
    } cases[] = {
        {Withdrawal::modeChanged, SessionConsent::modeChanged,
         "oauth refused: the mode changed before an answer name=Probe"},
        {Withdrawal::addressOff, SessionConsent::addressOff,
         "oauth refused: the local address was switched off before an answer name=Probe"},
        {Withdrawal::quit, SessionConsent::quit, "oauth refused: Quorvel quit before an answer name=Probe"},
    };
    server->invite();
    const std::string client = registerClient();
    for (const auto& each : cases) {
        const std::string id = waitingID(authorize(client));
        mainQueue.runAll();
        ASSERT_FALSE(prompter->shown.empty());
        // Held here so that its state can still be checked after the withdrawal.
        const std::shared_ptr<ConsentQuestion> question = prompter->shown.back();
        int polled = 0;
        // Refused at once, on the caller's thread: the waiting page may collect it before the main queue
        // runs again.
        EXPECT_TRUE(server->withdrawQuestion(each.why, [&polled] { ++polled; }));
        // The log line is written by the withdrawal itself, before any poll.
        EXPECT_EQ(log.count(each.line), 1u) << log.text();
        // The callback waits for the page to collect its refusal, so withdrawing alone must not
        // call it.
        EXPECT_EQ(polled, 0);
        // Its window is closed on the main queue; at quit it goes with the application, and a door stopping
        // after the main queue has gone posts nothing there.
        const bool quitting = each.why == Withdrawal::quit;
        // The one pending item closes the window; when quitting, none is posted.
        EXPECT_EQ(mainQueue.pendingCount(), quitting ? 0u : 1u);
        const OAuthReply refused = OAuthReply::redirect(OAuthReply::appending(
            {{"error", "access_denied"}, {"error_description", std::string(each.words)}, {"state", "st"}},
            callback));
        EXPECT_EQ(poll("someone-else"),
                  OAuthReply::page(400, OAuthCopy::refusedTitle, OAuthCopy::noLongerWaiting));
        EXPECT_EQ(polled, 0) << "another page's poll";
        EXPECT_EQ(poll(id), refused);
        EXPECT_EQ(polled, 1) << "told once its page came back";
        // The refusal can be collected again with the same reply, but the callback does not run a
        // second time.
        EXPECT_EQ(poll(id), refused);
        EXPECT_EQ(polled, 1);
        mainQueue.runAll();
        // At quit the question is still open even after the drain, which matches the empty queue
        // above.
        EXPECT_EQ(question->closed(), !quitting);
        // With nothing waiting, there is nothing to refuse, to close or to wait for.
        EXPECT_FALSE(server->withdrawQuestion(each.why, [&polled] { ++polled; }));
        EXPECT_EQ(mainQueue.pendingCount(), 0u);
        // The failed second withdrawal must not disturb the refusal already stored, nor attach its
        // callback to it.
        EXPECT_EQ(poll(id), refused);
        EXPECT_EQ(polled, 1);
        EXPECT_EQ(log.count(each.line), 1u) << log.text();
    }
    // Nobody pressed Deny, so no line says a person denied it.
    EXPECT_EQ(log.count("oauth denied"), 0u) << log.text();
}

TEST_F(OAuthAuthorizationServerTest, ANewerRequestClosesTheOlderWindow) {
    server->invite();
    const std::string client = registerClient();
    // The queue is not run yet, so the request is already ageing while its window has still to
    // appear.
    const std::string first = waitingID(authorize(client));
    // Its question, put up 20 s later, lapses when the request does: five minutes from the request.
    now += 20s;
    mainQueue.runAll();
    // The request has 300 s in all and 20 s were gone when the question was put up, so its
    // deadline gets 300 - 20 = 280 s.
    EXPECT_EQ(timer->delay(0), std::chrono::seconds(280));
    // Five minutes on, the flow lapses the old request and a new one asks afresh.
    now += 281s;
    // The clock now stands at 20 + 281 = 301 s after the first request, just past its limit. The
    // timer has not fired, so it is this new request that finds the old one lapsed; otherwise it
    // would be refused as busy.
    const std::string second = waitingID(authorize(client));
    EXPECT_EQ(log.count("oauth refused: nobody answered in time name=Probe"), 1u) << log.text();
    mainQueue.runAll();
    ASSERT_EQ(prompter->shown.size(), 2u);
    // The old window is closed by the queue work that also opens the new one.
    EXPECT_TRUE(prompter->shown[0]->closed());
    EXPECT_FALSE(prompter->shown[1]->closed());
    // The old page can still collect its refusal after a newer request has taken over.
    EXPECT_EQ(poll(first).status, 302);
    EXPECT_EQ(queryValue(location(poll(first)), "error"), "access_denied");
    prompter->shown[1]->authorize();
    EXPECT_EQ(poll(second).status, 302);
    // Closing the old window reports an outcome too. It must add neither a second lapse line nor a
    // denial, because the request had been settled before.
    EXPECT_EQ(log.count("oauth refused: nobody answered in time"), 1u) << log.text();
    EXPECT_EQ(log.count("oauth denied"), 0u) << log.text();
}

TEST_F(OAuthAuthorizationServerTest, CancellingForgetsRegistrationsButNotConnections) {
    server->invite();
    const std::string client = registerClient();
    // This first round ends in a real connection, which has to outlive the cancelling below.
    const std::string issued = approvedCode(client);
    const OAuthReply token = exchange(issued, client);
    const std::string secret = json::parse(token.body).at("access_token");

    // The exchange closed the invitation, so it is opened again to have one to cancel.
    server->invite();
    // Approved but not exchanged. Together with the request that follows, it gives cancelling
    // three things to forget: a client, an unused code and an open question.
    const std::string code = approvedCode(client);
    const std::string id = waitingID(authorize(client));
    mainQueue.runAll();
    ASSERT_FALSE(prompter->shown.back()->closed());

    server->cancelInvitation();
    EXPECT_FALSE(std::filesystem::exists(clientsFile));
    EXPECT_FALSE(defaults->boolForKey("connections.invitingOther"));
    EXPECT_TRUE(server->clients().empty());
    // The client list and file are gone at once, while the window closes on the main queue.
    mainQueue.runAll();
    EXPECT_TRUE(prompter->shown.back()->closed());
    // A plain 400 and not a redirect with an error: the waiting request itself is forgotten,
    // unlike a denied or lapsed one.
    EXPECT_EQ(poll(id).status, 400);
    EXPECT_EQ(exchange(code, client),
              OAuthReply::problem(400, OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised));
    // The client id is no longer known, so the browser is not sent to its address.
    EXPECT_EQ(authorize(client).status, 400);
    EXPECT_EQ(log.count("oauth registration closed"), 1u);
    // The connection issued before stays.
    EXPECT_TRUE(keys->verify(secret));
}

TEST_F(OAuthAuthorizationServerTest, AnOpenInvitationAndItsClientsSurviveARestart) {
    server->invite();
    const std::string client = registerClient();
    // A second server over the same files and defaults, so what it knows must come from what the
    // first one stored.
    server = make(asker);
    EXPECT_TRUE(server->isInviting());
    EXPECT_EQ(server->clients().size(), 1u);
    // 200 is the waiting page, so the client registered with the first server is accepted by the
    // second.
    EXPECT_EQ(authorize(client).status, 200);
    // Shows that the restored invitation really admits registrations and is not just reported as
    // open.
    EXPECT_FALSE(registerClient("Second").empty());
}

TEST_F(OAuthAuthorizationServerTest, ATokenThatCannotBeRecordedIsNotIssued) {
    server->invite();
    const std::string client = registerClient();
    const std::string code = approvedCode(client);
    // Blocks the save of the connections in the same way as the client file is blocked above, with
    // a non-empty directory at the .new path.
    std::filesystem::create_directories(folder.file("http-connections.json.new/x"));
    EXPECT_EQ(exchange(code, client),
              OAuthReply::problem(500, OAuthErrorCode::serverError, OAuthCopy::couldNotStore));
    EXPECT_EQ(log.count("error: oauth connection not saved error="), 1u) << log.text();
    // A token whose connection could not be saved must not work in memory either, so the registry
    // stays empty.
    EXPECT_TRUE(keys->connections().empty());
    // The code is spent and the invitation stays open.
    EXPECT_TRUE(server->isInviting());
    // With the obstacle gone a save could succeed, so the 400 below comes from the spent code and
    // not from storage.
    std::filesystem::remove_all(folder.file("http-connections.json.new"));
    EXPECT_EQ(exchange(code, client).status, 400);
}

TEST_F(OAuthAuthorizationServerTest, AClientFileThatCannotBeReadPreventsTheServerAndIsLeftAlone) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    // An empty reason means that the underlying text is not compared, as for the broken JSON; the
    // version case pins its wording.
    const Case cases[] = {
        {"not JSON", "{", ""},
        {"another version", R"({"clients":[],"version":2})",
         "the saved registrations are version 2, and this version of Quorvel reads version 1"},
    };
    for (const Case& c : cases) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before make() reads it.
        std::ofstream(clientsFile) << c.text;
        try {
            // The file is read while the server is being made, so the error comes from here. The
            // fixture's own server was built earlier, when there was no file.
            make(asker);
            ADD_FAILURE() << c.name;
        } catch (const platform::SecureFileError& error) {
            EXPECT_EQ(error.kind(), platform::SecureFileError::Case::unreadable) << c.name;
            EXPECT_TRUE(std::string(error.what()).starts_with(clientsFile + " could not be read: "))
                << error.what();
            if (!c.reason.empty()) {
                EXPECT_EQ(error.underlying(), c.reason);
            }
        }
        std::ifstream file(clientsFile);
        // The refused file must keep its exact text, so a person can still repair it or open it
        // with a version that reads it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.text) << c.name;
    }
    std::filesystem::remove(clientsFile);
    // A directory at the file's path must be reported as an error too, and not be taken for a
    // missing file, which would mean starting with no clients.
    std::filesystem::create_directory(clientsFile);
    EXPECT_THROW(make(asker), platform::SecureFileError);
    EXPECT_TRUE(std::filesystem::is_directory(clientsFile));
}

} // namespace
} // namespace quorvel
