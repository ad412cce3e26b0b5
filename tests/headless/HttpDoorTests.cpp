// The real headless `Quorvel` serving MCP over loopback HTTP: sessions, both modes, and every refusal of the
// door and the transport with its exact body.

#include "HeadlessTest.h"
#include "LogLines.h"
#include "Support/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorvel::headless {
namespace {

using json = nlohmann::json;
using testing::HttpAnswer;
using testing::HttpClient;

// The two raw literals join into one body. It carries id 1 and asks for the same protocol version
// that mcpHeaders() later sends with a session id.
const std::string initializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"http-test","version":"1.0"}}})";

// The message of a JSON-RPC error body.
std::string errorMessage(const HttpAnswer& answer) {
    // With exceptions switched off, a body that is not JSON parses to a discarded value, which is
    // not an object and so takes the branch below instead of throwing.
    const json body = json::parse(answer.body, nullptr, false);
    // The id must be present and null. The default of 0 makes a body without an id fail this check
    // just as one with a real id does, so a refusal tied to a request never passes for one from
    // the door.
    if (!body.is_object() || body.value("id", json(0)) != nullptr) {
        return "<not an error object: " + answer.body + ">";
    }
    // The fallback text gives a failed comparison something readable when the error object has no
    // message.
    return body.value("/error/message"_json_pointer, std::string("<no message>"));
}

// Adds an HTTP port, a defaults file and request headers to the headless fixture. A test either
// calls serveHTTP() for a run that should serve, or writeDefaults() followed by launch() when it
// needs other settings or expects the start to fail. The token member links the parts: once a test
// sets it, mcpHeaders() sends it with each request, including those made by initialize().
class HttpDoorTest : public HeadlessTest {
protected:
    // Picked once per fixture object, so the environment, the expected addresses and the clients
    // of one test all agree on the same port.
    const int port = HttpClient::freePort();

    // Has to run before the application is launched, as the tests here do. The fixture makes only
    // the outer config folder, so the folders below it are created first. The stream is a
    // temporary that closes at the end of its statement, so the file is complete when this
    // returns.
    void writeDefaults(const json& defaults) {
        std::filesystem::create_directories(std::filesystem::path(defaultsFile()).parent_path());
        std::ofstream(defaultsFile()) << defaults.dump();
    }

    // Only adds the port. Whether HTTP is served at all is decided by the defaults file: with the
    // port set but connections.localAddress false, no HTTP line appears.
    Environment httpEnvironment() const {
        Environment variables = environment();
        variables["QUORVEL_HTTP_PORT"] = std::to_string(port);
        return variables;
    }

    // Starts Quorvel with the local address on in `mode` and waits until it serves HTTP.
    std::unique_ptr<ApplicationProcess> serveHTTP(const std::string& mode) {
        writeDefaults({{"connections.localAddress", true}, {"connections.auth", mode}});
        auto application = launch(httpEnvironment());
        // The longer line is needed here, because "headless: serving MCP" alone would also match a
        // run that serves just the socket.
        if (!application->waitForError("headless: serving MCP over HTTP")) {
            ADD_FAILURE() << "Quorvel did not serve HTTP; its error stream:\n" << application->error();
            return nullptr;
        }
        // Finds the same line again as a parsed log entry, to check that the address and the mode
        // announced are the ones this test configured.
        const auto line = LogLines::find(application->error(), "info", "headless: serving MCP over HTTP");
        EXPECT_TRUE(line);
        if (line) {
            EXPECT_EQ(line->field("url"), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
            EXPECT_EQ(line->field("auth"), mode);
        }
        return application;
    }

    // Without a session id these are the headers of a first request. With one, the session and
    // protocol version headers go along too, since both belong to a session that initialize has
    // already opened.
    HttpClient::Headers mcpHeaders(const std::string& sessionId = "") const {
        HttpClient::Headers headers{{"Accept", "application/json, text/event-stream"},
                                    {"Content-Type", "application/json"}};
        if (!sessionId.empty()) {
            headers.emplace_back("MCP-Session-Id", sessionId);
            headers.emplace_back("MCP-Protocol-Version", "2025-11-25");
        }
        // An empty token means no Authorization header at all, which is what open mode and the
        // refusal tests rely on.
        if (!token.empty()) {
            headers.emplace_back("Authorization", "Bearer " + token);
        }
        return headers;
    }

    // Opens a session and returns its id.
    std::string initialize(HttpClient& client) {
        // Sent without a session id, because the answer to this request is what hands one out, in
        // its mcp-session-id header.
        const HttpAnswer answer = client.request("POST", "/mcp", mcpHeaders(), initializeBody);
        EXPECT_EQ(answer.status, 200) << answer.body;
        const std::string id = answer.header("mcp-session-id");
        // 36 characters is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36u) << id;
        // Completes the handshake. The message has no id, so it is a notification: there is no
        // result to return, and the status is 202 instead of 200.
        const HttpAnswer initialized = client.request(
            "POST", "/mcp", mcpHeaders(id), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        EXPECT_EQ(initialized.status, 202) << initialized.body;
        return id;
    }

    // The bearer token for mcpHeaders(); empty until a test in token mode reads it from the
    // endpoint token file.
    std::string token;
};

// Follows one session through its whole life: opened, used for a listing and a call, deleted, and
// then refused under its old id.
TEST_F(HttpDoorTest, ASessionListsAndCallsToolsUntilDeleted) {
    auto application = serveHTTP("open");
    ASSERT_NE(application, nullptr);
    HttpClient client(port);
    const std::string id = initialize(client);

    const HttpAnswer list =
        client.request("POST", "/mcp", mcpHeaders(id), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    ASSERT_EQ(list.status, 200) << list.body;
    // An exact count, so adding or removing a tool in the application means changing this number
    // too.
    EXPECT_EQ(json::parse(list.body).at("result").at("tools").size(), 27u);

    const HttpAnswer call = client.request(
        "POST", "/mcp", mcpHeaders(id),
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}})");
    ASSERT_EQ(call.status, 200) << call.body;
    const json result = json::parse(call.body).at("result");
    // A tool that fails still answers with status 200 and reports the failure in isError, so the
    // status alone does not show that the call worked. A missing isError counts as success.
    EXPECT_FALSE(result.value("isError", false)) << call.body;
    EXPECT_FALSE(result.at("content").at(0).at("text").get<std::string>().empty());

    EXPECT_EQ(client.request("DELETE", "/mcp", mcpHeaders(id)).status, 200);
    // The id was valid a moment ago, so the 404 can only come from the deletion. A client can tell
    // this apart from the 400 that a request without a session header gets.
    const HttpAnswer after =
        client.request("POST", "/mcp", mcpHeaders(id), R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})");
    EXPECT_EQ(after.status, 404);
    EXPECT_EQ(errorMessage(after), "Invalid Request: Not Found: Session not found or expired");
}

// The HTTP road reads a number beyond the range of a double as the socket does: the call is refused under its
// own id.
TEST_F(HttpDoorTest, ANumberBeyondTheRangeOfADoubleIsRefusedUnderTheCallsOwnID) {
    auto application = serveHTTP("open");
    ASSERT_NE(application, nullptr);
    HttpClient client(port);
    const std::string id = initialize(client);

    // The largest double is about 1.8e308, so 1e309 is valid JSON that no double can hold. The
    // refusal is an ordinary tool result under id 5, with status 200 and isError set, and it names
    // the argument and its permitted range.
    const HttpAnswer call =
        client.request("POST", "/mcp", mcpHeaders(id),
                       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mail_search",)"
                       R"("arguments":{"query":"invoice","limit":1e309}}})");
    ASSERT_EQ(call.status, 200) << call.body;
    const json answer = json::parse(call.body);
    EXPECT_EQ(answer["id"], 5);
    EXPECT_EQ(answer["result"]["isError"], true);
    EXPECT_EQ(
        answer["result"]["content"][0]["text"],
        "\"limit\" takes a whole number from 1 to 100; it was given a number beyond the range of a double.");

    // Outside a tool's arguments there is no tool to answer, so the same kind of number, here
    // negative and with a capital E, brings a JSON-RPC error for invalid params (-32602), still
    // under the request's own id 6.
    const HttpAnswer list =
        client.request("POST", "/mcp", mcpHeaders(id),
                       R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":-1E400}})");
    const json refused = json::parse(list.body, nullptr, false);
    EXPECT_EQ(refused.value("id", json()), 6) << list.body;
    EXPECT_EQ(refused.value("/error/code"_json_pointer, 0), -32602) << list.body;
}

// Half of a surrogate pair alone (a JavaScript string cut inside an emoji), or a byte that is not UTF-8 (a
// text in another encoding), is refused under the call's own id, naming the argument and what it holds, as
// on the socket.
TEST_F(HttpDoorTest, HalfOfASurrogatePairOrAByteNotUTF8IsRefusedUnderTheCallsOwnID) {
    auto application = serveHTTP("open");
    ASSERT_NE(application, nullptr);
    HttpClient client(port);
    const std::string id = initialize(client);

    // One piece of broken text, with the sentence that a tool call carrying it must be refused
    // with.
    struct Case {
        std::string text; // as the body writes it
        std::string refusal;
    };
    // The first text is a raw literal, so the body carries the six characters of the escape and
    // the server has to decode them. The second puts the byte 0xFF itself into the body; its
    // literal is split because a following b would otherwise be read as another digit of the
    // hexadecimal escape.
    const std::vector<Case> cases = {
        {R"(\ud83d)",
         "\"query\" holds half of a surrogate pair (\\ud83d) without its other half: a text holds "
         "whole characters only, so send both halves of the pair, or leave the character out."},
        {"a\xff"
         "b",
         "\"query\" holds a byte that is not UTF-8 (0xFF): JSON text is UTF-8, so send the text encoded as "
         "UTF-8."},
    };
    // Raised before use, so the two cases call under ids 13 and 14, and their second requests use
    // 113 and 114. Distinct ids show that each refusal belongs to its own request.
    int call = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        ++call;
        // The body is joined by hand because a JSON library would refuse or repair the broken text
        // when writing it out.
        const HttpAnswer answered = client.request(
            "POST", "/mcp", mcpHeaders(id),
            R"({"jsonrpc":"2.0","id":)" + std::to_string(call) +
                R"(,"method":"tools/call","params":{"name":"mail_search","arguments":{"query":")" + c.text +
                R"("}}})");
        ASSERT_EQ(answered.status, 200) << answered.body;
        const json answer = json::parse(answered.body);
        EXPECT_EQ(answer["id"], call);
        EXPECT_EQ(answer["result"]["isError"], true);
        EXPECT_EQ(answer["result"]["content"][0]["text"], c.refusal);

        // The same text in a member beside method rather than in a tool's arguments. No tool is
        // involved, so the whole message is an invalid request (-32600), yet the id is still
        // recovered and returned.
        const HttpAnswer member = client.request("POST", "/mcp", mcpHeaders(id),
                                                 R"({"jsonrpc":"2.0","id":)" + std::to_string(call + 100) +
                                                     R"(,"method":"tools/list","x":")" + c.text + R"("})");
        const json refused = json::parse(member.body, nullptr, false);
        EXPECT_EQ(refused.value("id", json()), call + 100) << member.body;
        EXPECT_EQ(refused.value("/error/code"_json_pointer, 0), -32600) << member.body;
    }
}

// Shows that requests without the endpoint token are refused, then that the same initialize
// request succeeds with it. The token member stays empty during the refusals, so mcpHeaders() adds
// no Authorization header of its own beside the one under test.
TEST_F(HttpDoorTest, TokenModeAdmitsOnlyTheEndpointToken) {
    auto application = serveHTTP("token");
    ASSERT_NE(application, nullptr);
    const std::string tokenFile = folder.file("endpoint-token.json");
    struct stat info {};
    // The run writes its token to this file. Mode 0600 lets only the owner read or write it, which
    // matters because whoever reads the secret can open a session.
    ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream stream(tokenFile);
    const std::string secret = json::parse(stream).at("secret");

    // Three ways to fail: no header at all, a wrong token under Bearer, and the right secret under
    // the Basic scheme. The last shows that the scheme counts and not just the value.
    for (const std::string& presented : {std::string(), std::string("not-the-token"), "Basic " + secret}) {
        HttpClient::Headers headers = mcpHeaders();
        if (!presented.empty()) {
            // The Basic entry already carries its scheme; a plain value gets Bearer put in front.
            headers.emplace_back("Authorization",
                                 presented.starts_with("Basic") ? presented : "Bearer " + presented);
        }
        // A refusal closes its connection.
        HttpClient refusedClient(port);
        const HttpAnswer refused = refusedClient.request("POST", "/mcp", headers, initializeBody);
        EXPECT_EQ(refused.status, 401) << presented;
        EXPECT_EQ(refused.header("connection"), "close") << presented;
        EXPECT_EQ(refused.header("www-authenticate"), "Bearer");
        // Without a window there is no Settings to go to: the answer says where this run's token is.
        EXPECT_EQ(errorMessage(refused),
                  "Invalid Request: This request did not carry a token Quorvel recognises. Send "
                  "\"Authorization: Bearer <token>\", where the token is the \"secret\" in " +
                      tokenFile + ".");
    }
    // From here on mcpHeaders() sends the token, so the requests below, and those inside
    // initialize(), are admitted.
    token = secret;
    HttpClient client(port);
    // A first body that does not parse, with the token and no session: its parse error, as the bridge says.
    const HttpAnswer unparsed = client.request("POST", "/mcp", mcpHeaders(), "{oops");
    // 400 and not 401: the token was accepted and the request got as far as the parser. The id is
    // null because no id could be read from the body.
    EXPECT_EQ(unparsed.status, 400);
    EXPECT_EQ(json::parse(unparsed.body, nullptr, false),
              json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"))
        << unparsed.body;
    const std::string id = initialize(client);
    const HttpAnswer list =
        client.request("POST", "/mcp", mcpHeaders(id), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(list.status, 200) << list.body;
}

// Fills the door with 300 connections that never finish a request, then expects ten new clients in
// turn to open a session and call a tool. It runs in both modes, since in token mode the slow
// bodies carry a valid token and cannot be told apart from real clients by their credential.
TEST_F(HttpDoorTest, FreshClientsAreServedBesideSilentHoldersAndDribblingBodiesInEveryMode) {
    for (const std::string mode : {"open", "token"}) {
        SCOPED_TRACE(mode);
        auto application = serveHTTP(mode);
        ASSERT_NE(application, nullptr);
        // Cleared before the dribbling head is built, because mcpHeaders() would put a leftover
        // token into it.
        token.clear();
        if (mode == "token") {
            std::ifstream stream(folder.file("endpoint-token.json"));
            token = json::parse(stream).at("secret");
        }
        // A request head written out by hand, complete and with the usual headers. It announces a
        // body of 65536 bytes, but only the 11 bytes of an opening fragment follow, so the server
        // is left waiting for the rest.
        std::string dribble = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        for (const auto& [name, value] : mcpHeaders()) {
            dribble += name + ": " + value + "\r\n";
        }
        dribble += "Content-Length: 65536\r\n\r\n{\"jsonrpc\":";
        // More holders than the door has places: silent ones, heads that never end, bodies that dribble with
        // the same credential as the fresh clients.
        std::vector<std::unique_ptr<HttpClient>> holders;
        // The remainder picks the kind, 100 of each: 0 sends nothing, 1 sends a request line
        // without the end of its head, 2 sends the full head and the start of a body. The
        // connections stay open in holders while the fresh clients run.
        for (int at = 0; at < 300; ++at) {
            holders.push_back(std::make_unique<HttpClient>(port));
            if (at % 3 == 1) {
                holders.back()->write("POST /mcp HTTP/1.1\r\n");
            } else if (at % 3 == 2) {
                holders.back()->write(dribble);
            }
        }
        // Each turn uses a new connection and a new session, so being served once by luck is not
        // enough. The round number in the failure message tells how far it got.
        for (int fresh = 0; fresh < 10; ++fresh) {
            HttpClient client(port);
            const std::string id = initialize(client);
            const HttpAnswer call = client.request(
                "POST", "/mcp", mcpHeaders(id),
                R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}})");
            EXPECT_EQ(call.status, 200) << fresh << " " << call.body;
        }
        // The next mode starts on the same port, socket path and folder, so this turn's
        // connections and application are let go first.
        holders.clear();
        application.reset();
    }
}

// Sends one request per row and compares the status and the message. None of the rows carries a
// session id, yet only the one with nothing else wrong is refused for that, so the checks of path,
// method and headers come before the look at the session.
TEST_F(HttpDoorTest, RefusalsCarryTheirStatusAndText) {
    auto application = serveHTTP("open");
    ASSERT_NE(application, nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string name;
        std::string method;
        std::string target;
        HttpClient::Headers headers;
        int status;
        std::string message;
    };
    // Headers that pass the door's checks as they stand; the rows below change one thing at a time
    // from here.
    const HttpClient::Headers good{{"Accept", "application/json, text/event-stream"},
                                   {"Content-Type", "application/json"}};
    // Takes the headers by value, so good stays as it is for the next row. An existing header of
    // that name is removed first, which makes the new value replace it instead of standing beside
    // it. The name is compared exactly, including its case.
    auto with = [&](HttpClient::Headers headers, const std::string& name, const std::string& value) {
        std::erase_if(headers, [&](const auto& header) { return header.first == name; });
        headers.emplace_back(name, value);
        return headers;
    };
    // The foreign host row keeps the right port, so the host name alone is what gets it refused.
    // The last two path rows show that the path is matched exactly, with neither a trailing slash
    // nor other letter case forgiven.
    const Case cases[] = {
        {"foreign origin", "POST", "/mcp", with(good, "Origin", "http://evil.example"), 403,
         "Invalid Request: Forbidden: Origin not allowed"},
        {"foreign host", "POST", "/mcp", with(good, "Host", "evil.example:" + std::to_string(port)), 421,
         "Invalid Request: Misdirected Request: Host header not allowed"},
        {"json only", "POST", "/mcp", with(good, "Accept", "application/json"), 406,
         "Invalid Request: Not Acceptable: Client must accept text/event-stream"},
        {"not json", "POST", "/mcp", with(good, "Content-Type", "text/plain"), 415,
         "Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
        {"no session", "POST", "/mcp", good, 400,
         "Invalid Request: Bad Request: Missing MCP-Session-Id header"},
        {"GET", "GET", "/mcp", good, 405, "Invalid Request: Method Not Allowed"},
        {"root", "POST", "/", good, 404, "Invalid Request: Not Found"},
        {"trailing slash", "POST", "/mcp/", good, 404, "Invalid Request: Not Found"},
        {"upper case", "POST", "/MCP", good, 404, "Invalid Request: Not Found"},
    };
    HttpClient client(port);
    for (const Case& c : cases) {
        const HttpAnswer answer = client.request(c.method, c.target, c.headers,
                                                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(errorMessage(answer), c.message) << c.name;
        // A 405 answer has to name the methods that do work, and this one lists POST and DELETE.
        if (c.status == 405) {
            EXPECT_EQ(answer.header("allow"), "POST, DELETE");
        }
    }
    // In open mode there is no authorization to ask for, so this path is a 404 as well. The body
    // is searched for its sentence rather than passed to errorMessage(), as it is checked as text
    // for a person and not as a JSON-RPC error.
    const HttpAnswer oauth = client.request("GET", "/authorize?client_id=x", {});
    EXPECT_EQ(oauth.status, 404);
    EXPECT_NE(oauth.body.find("Quorvel did not allow this"), std::string::npos) << oauth.body;
}

// Checks the limits on body and head from both sides: one byte too many is refused, and exactly
// the limit is let through. The first two requests are written by hand, so that the announced
// length and the size of the head can be set freely.
TEST_F(HttpDoorTest, OversizedRequestsAreRefusedUnreadAndClosed) {
    auto application = serveHTTP("open");
    ASSERT_NE(application, nullptr);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    {
        HttpClient client(port);
        // Only the head is sent: the answer comes without the body being waited for.
        client.write("POST /mcp HTTP/1.1\r\n" + host +
                     "Content-Type: application/json\r\nContent-Length: 4194305\r\n\r\n");
        // The announced 4194305 bytes are 4 * 1024 * 1024 + 1, one more than the limit. An answer
        // can only arrive here if the server decides from the head, since no body is ever sent.
        const HttpAnswer answer = client.read();
        EXPECT_EQ(answer.status, 413);
        EXPECT_EQ(errorMessage(answer), "Invalid Request: Payload Too Large");
        EXPECT_TRUE(client.closedByServer());
    }
    {
        HttpClient client(port);
        // The padding makes a single header of 71680 bytes. The content length is 0, so the size
        // of the body cannot be what gets this refused.
        client.write("POST /mcp HTTP/1.1\r\n" + host + "X-Padding: " + std::string(70 * 1024, 'a') +
                     "\r\nContent-Length: 0\r\n\r\n");
        const HttpAnswer answer = client.read();
        EXPECT_EQ(answer.status, 431);
        EXPECT_EQ(errorMessage(answer), "Invalid Request: Request Header Fields Too Large");
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // A body of exactly 4 MiB is read and reaches the transport.
        HttpClient client(port);
        const HttpAnswer answer = client.request(
            "POST", "/mcp",
            {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}},
            std::string(4 * 1024 * 1024, ' '));
        // Any answer but 413 means the size was accepted. The blank body holds no JSON message and
        // the request names no session, so 400 is as far as it can get.
        EXPECT_EQ(answer.status, 400);
    }
}

// Takes the port before the application starts and expects the run to end with an explanation,
// instead of going on with the socket alone.
TEST_F(HttpDoorTest, APortTakenAtStartEndsTheRunWithTheSentence) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding and listening both come before the launch, so the port is certainly in use when the
    // application tries to open it.
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    // Uses launch() directly, because serveHTTP() would report the expected failure as a failed
    // test.
    writeDefaults({{"connections.localAddress", true}, {"connections.auth", "open"}});
    auto application = launch(httpEnvironment());
    EXPECT_EQ(application->waitForExit(), 1);
    const std::string number = std::to_string(port);
    // The whole sentence is compared, with the port in all three places: the conflict, the address
    // and the command that finds the other program.
    EXPECT_EQ(startupFailure(*application), "another program uses port " + number +
                                                ", so Quorvel could not open its local address "
                                                "http://127.0.0.1:" +
                                                number + "/mcp. Quit that program (ss -ltnp 'sport = :" +
                                                number + "' names it), or switch the local address off.");
    // startupFailure() gives only the error field, so the line is looked up again for its advice,
    // which must name the very defaults file this run read.
    const auto failure = LogLines::find(application->error(), "error", "headless startup failed");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->field("advice"),
              "to serve the socket alone, set \"connections.localAddress\": false in " + defaultsFile());
    ::close(holder);
}

// Saved connections that cannot be read must stop the start rather than be taken for an empty
// list.
TEST_F(HttpDoorTest, AnUnreadableConnectionsFileEndsTheRun) {
    // A folder in the file's place cannot be read as a file.
    std::filesystem::create_directory(folder.file("http-connections.json"));
    writeDefaults({{"connections.localAddress", true}, {"connections.auth", "open"}});
    auto application = launch(httpEnvironment());
    EXPECT_EQ(application->waitForExit(), 1);
    const auto failure = startupFailure(*application);
    ASSERT_TRUE(failure) << application->error();
    // Only the beginning is compared, as the text after the colon is the reason for the failed
    // read and is not fixed here.
    EXPECT_TRUE(failure->starts_with("the saved connections could not be read from " +
                                     folder.file("http-connections.json") + ": "))
        << *failure;
    // The folder must still be there: the failed start may not clear it away to put a new file in
    // its place.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("http-connections.json")));
}

// The port is set in the environment, but the defaults switch the local address off. The socket
// has to be served all the same, with no HTTP beside it.
TEST_F(HttpDoorTest, NoLocalAddressMeansNoHTTP) {
    writeDefaults({{"connections.localAddress", false}, {"connections.auth", "open"}});
    auto application = launch(httpEnvironment());
    ASSERT_TRUE(application->waitForError("headless: serving MCP"));
    // The bridge's full round trip orders after the start-up lines.
    connect();
    // Looking for a missing line proves something only once the line would have been written,
    // which is why the round trip comes first.
    EXPECT_EQ(application->error().find("over HTTP"), std::string::npos) << application->error();
    // Constructing the client connects it, so a port on which nobody listens shows up as an
    // exception here.
    EXPECT_THROW(HttpClient client(port), std::system_error);
}

// Walks through the OAuth steps an assistant would take: a refusal that points to the metadata,
// the two metadata documents, registration, and the authorization request. Registration succeeds
// because of the invitation, but with no window to ask in, the authorization ends in a denial that
// is sent back to the assistant.
TEST_F(HttpDoorTest, ApprovalModePublishesItsDocumentsAndHeadlessDeniesEveryAuthorization) {
    // Written here and not through serveHTTP(), which sets only the first two keys and would leave
    // out the invitation that registration needs below.
    writeDefaults({{"connections.localAddress", true},
                   {"connections.auth", "approval"},
                   {"connections.invitingOther", true}});
    auto application = launch(httpEnvironment());
    ASSERT_TRUE(application->waitForError("headless: serving MCP over HTTP")) << application->error();
    const std::string issuer = "http://127.0.0.1:" + std::to_string(port);
    HttpClient client(port);

    // A refusal closes its connection.
    const HttpAnswer refused = HttpClient(port).request("POST", "/mcp", mcpHeaders(), initializeBody);
    // The request went through a client of its own, so the closing of that connection leaves the
    // longer-lived client usable for the requests that follow.
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("connection"), "close");
    // Unlike token mode, which answers with a bare Bearer, this header gives the address of the
    // metadata from which a client finds its way to the authorization server.
    EXPECT_EQ(refused.header("www-authenticate"),
              "Bearer resource_metadata=\"" + issuer + "/.well-known/oauth-protected-resource/mcp\"");
    EXPECT_EQ(errorMessage(refused),
              "Invalid Request: This request did not carry a credential Quorvel recognises. Quorvel runs "
              "without a window here, so nobody can approve a new assistant; use token mode "
              "(\"connections.auth\": \"token\") to connect one.");
    // The warning may reach the error stream after the line this test waited for.
    ASSERT_TRUE(application->waitForError("headless: approval mode admits no new assistant"))
        << application->error();
    // Logged as info and not as an error, since the run goes on and its documents are served.
    const auto warning =
        LogLines::find(application->error(), "info", "headless: approval mode admits no new assistant");
    ASSERT_TRUE(warning.has_value()) << application->error();
    EXPECT_THAT(warning->field("why").value_or(""), ::testing::HasSubstr("without a window"));

    // The body is compared as text, so the order of the members, the indentation by two spaces and
    // the missing final line break are all part of what is expected.
    const std::string resource = "{\n"
                                 "  \"resource\": \"" +
                                 issuer +
                                 "/mcp\",\n"
                                 "  \"authorization_servers\": [\n"
                                 "    \"" +
                                 issuer +
                                 "\"\n"
                                 "  ],\n"
                                 "  \"bearer_methods_supported\": [\n"
                                 "    \"header\"\n"
                                 "  ]\n"
                                 "}";
    // Both the general path and the one ending in /mcp, which the refusal above names, must return
    // the same document.
    for (const char* path :
         {"/.well-known/oauth-protected-resource", "/.well-known/oauth-protected-resource/mcp"}) {
        const HttpAnswer answer = client.request("GET", path, {});
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.header("content-type"), "application/json");
        // The document contains the port of this run, and no-store keeps a client from using a
        // copy after that has changed.
        EXPECT_EQ(answer.header("cache-control"), "no-store");
        EXPECT_EQ(answer.body, resource) << path;
    }
    const HttpAnswer server = client.request("GET", "/.well-known/oauth-authorization-server", {});
    EXPECT_EQ(server.status, 200);
    EXPECT_EQ(server.header("content-type"), "application/json");
    // The addresses in it are built from the same issuer as above. The only challenge method
    // offered is S256 and clients have no secret (none), which is what the registration and the
    // authorization request below use.
    EXPECT_EQ(server.body, "{\n"
                           "  \"issuer\": \"" +
                               issuer +
                               "\",\n"
                               "  \"authorization_endpoint\": \"" +
                               issuer +
                               "/authorize\",\n"
                               "  \"token_endpoint\": \"" +
                               issuer +
                               "/token\",\n"
                               "  \"registration_endpoint\": \"" +
                               issuer +
                               "/register\",\n"
                               "  \"response_types_supported\": [\n"
                               "    \"code\"\n"
                               "  ],\n"
                               "  \"grant_types_supported\": [\n"
                               "    \"authorization_code\"\n"
                               "  ],\n"
                               "  \"code_challenge_methods_supported\": [\n"
                               "    \"S256\"\n"
                               "  ],\n"
                               "  \"token_endpoint_auth_methods_supported\": [\n"
                               "    \"none\"\n"
                               "  ]\n"
                               "}");

    // The invitation in the defaults file lets an assistant register.
    const HttpAnswer registered = client.request(
        "POST", "/register", {{"Content-Type", "application/json"}},
        R"({"client_name":"Probe","redirect_uris":["http://127.0.0.1:40000/cb"],"token_endpoint_auth_method":"none"})");
    // The client id in this answer is made up by the server, and the authorization request below
    // cannot be written without it.
    ASSERT_EQ(registered.status, 201) << registered.body;
    const std::string clientID = json::parse(registered.body).at("client_id");
    // The registration was saved to disk, in a file that only its owner can read or write.
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("oauth-clients.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Nobody can be asked: the browser goes straight back with the denial.
    const HttpAnswer denied =
        client.request("GET",
                       "/authorize?response_type=code&client_id=" + clientID +
                           "&redirect_uri=http://127.0.0.1:40000/cb&code_challenge=" + std::string(43, 'c') +
                           "&code_challenge_method=S256&state=s1",
                       {});
    // The request was complete: a registered client, its own redirect address, and a challenge of
    // 43 characters, the length of a SHA-256 hash in unpadded base64url. The denial therefore
    // travels as a redirect to the client and not as an error page.
    EXPECT_EQ(denied.status, 302);
    // Nobody was asked, and the description says so rather than that somebody denied it.
    const std::string location = denied.header("location");
    EXPECT_TRUE(location.starts_with("http://127.0.0.1:40000/cb?error=access_denied&error_description=Nobody%"
                                     "20could%20be%20asked"))
        << location;
    // The state must come back unchanged, as the client uses it to match the answer to its
    // request.
    EXPECT_TRUE(location.ends_with("&state=s1")) << location;
    EXPECT_EQ(location.find("person"), std::string::npos) << location;
    // The line may reach the error stream after the answer reached this test.
    ASSERT_TRUE(application->waitForError("oauth denied: no window to ask in headless mode"))
        << application->error();
    const std::string error = application->error();
    const auto line = LogLines::find(error, "info", "oauth denied: no window to ask in headless mode");
    ASSERT_TRUE(line) << error;
    // The log names the client by the client_name it registered with.
    EXPECT_EQ(line->field("name"), "Probe");
}

// The file is well-formed JSON, but its version is one this build does not read. The run has to
// end, because starting with no registrations and saving later would overwrite what is there.
TEST_F(HttpDoorTest, AnUnreadableClientsFileEndsTheRunAndIsLeftAlone) {
    const std::string path = folder.write("oauth-clients.json", R"({"clients":[],"version":7})");
    writeDefaults({{"connections.localAddress", true}, {"connections.auth", "approval"}});
    auto application = launch(httpEnvironment());
    EXPECT_EQ(application->waitForExit(), 1);
    // The message names the file and both versions, 7 as found and 1 as supported, so the cause is
    // clear without opening the file.
    EXPECT_EQ(startupFailure(*application),
              path + " could not be read: the saved registrations are version 7, and this version of Quorvel "
                     "reads version 1");
    // Reads the file back byte by byte, whitespace included, so even a rewrite with the same
    // content in another layout would be noticed.
    std::ifstream stream(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), R"({"clients":[],"version":7})");
}

} // namespace
} // namespace quorvel::headless
