// The whole road of a tool call: an assistant's standard streams, the real quorvel-mcp, the real socket, the
// socket server, one MCP session per connection, dispatch and the services.

#include "EndToEndTest.h"
#include "QuorvelApp/Grants/FileGrantStore.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"
#include "QuorvelCore/Calendar/CalendarAccessError.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <filesystem>
#include <fstream>

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::ScriptDescriptor;
using platform::ScriptOutcome;

const std::string midSession =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and reconnecting\n";
const std::string closedIdle =
    "quorvel-mcp: connection to the Quorvel app closed mid-session; relaunching and "
    "reconnecting when the assistant next sends something\n";

class BridgeRoadTest : public EndToEndTest {
protected:
    std::string launchFailure() const {
        return "quorvel-mcp: failed to launch the Quorvel app: " + folder.file("bin/Quorvel") +
               ": No such file or directory\n";
    }
    /// How the diagnostics tell a person to start the application: the Quorvel beside the bridge, headless
    /// as there is no display, and its log in the application's folder.
    std::string startAdvice(const std::string& how) const {
        return "The app is " + folder.file("bin/Quorvel") + "; " + how + " QUORVEL_HEADLESS=1 " +
               folder.file("bin/Quorvel");
    }
    std::string logFile() const { return folder.file("data/Quorvel/Quorvel.log"); }

    void writeGrants(const std::string& apps) const { std::ofstream(folder.file("grants.json")) << apps; }

    /// Queues the Notes reply that lists two notes.
    void queueNotesListing() const {
        doubles->notesRunner->enqueue(ScriptOutcome::replied(ScriptDescriptor::list(
            {ScriptDescriptor::list({ScriptDescriptor::text("n-2"), ScriptDescriptor::text("n-1")}),
             ScriptDescriptor::list({ScriptDescriptor::text("Zeta"), ScriptDescriptor::text("Alpha")})})));
    }

    static json declaration(const json& tools, const std::string& name) {
        for (const json& tool : tools) {
            if (tool["name"] == name) {
                return tool;
            }
        }
        return nullptr;
    }

    /// The declaration a tool must have: its catalogue texts with the given schema and annotations.
    static json expectedDeclaration(const std::string& name, const char* schema, const char* annotations) {
        const auto& specs = ToolCatalog::all();
        const auto spec =
            std::find_if(specs.begin(), specs.end(), [&](const ToolSpec& s) { return s.name == name; });
        json annotated = json::parse(annotations);
        annotated["title"] = spec->title;
        return {{"name", name},
                {"title", spec->title},
                {"description", spec->description},
                {"inputSchema", json::parse(schema)},
                {"annotations", annotated}};
    }

    const json notesListing =
        json::parse(R"({"count":2,"notes":[{"id":"n-1","name":"Alpha"},{"id":"n-2","name":"Zeta"}]})");
};

TEST_F(BridgeRoadTest, ASessionListsTheToolsAnswersCallsAndEndsWithInput) {
    writeGrants(R"(["calendar","notes"])");
    TestApplication& app = startApplication(std::make_shared<FileGrantStore>(folder.file("grants.json")));
    auto bridge = startBridge();

    const json initialized = bridge->initialize(0);
    ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
    EXPECT_EQ(initialized["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(initialized["result"]["serverInfo"]["name"], "Quorvel");
    EXPECT_EQ(initialized["result"]["serverInfo"]["version"], QuorvelMCPServer::version());
    EXPECT_EQ(initialized["result"]["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    ASSERT_EQ(app.registry().sessions().size(), 1u);
    const Session session = app.registry().sessions()[0];
    EXPECT_EQ(session.client, (ClientIdentity{"e2e-assistant", "1.0"}));

    // The catalogue, in order, with its declarations.
    const json listed = bridge->request(1, "tools/list");
    const json& tools = listed["result"]["tools"];
    ASSERT_EQ(tools.size(), 27u) << listed.dump();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i]["name"], ToolCatalog::all()[i].name);
    }
    EXPECT_FALSE(listed["result"].contains("nextCursor"));
    EXPECT_EQ(declaration(tools, "calendar_create_event"),
              expectedDeclaration("calendar_create_event",
                                  R"({"type":"object","required":["title","start","end"],
                "properties":{
                  "title":{"type":"string","description":"Event title."},
                  "start":{"type":"string","description":"Start instant, ISO 8601 with offset."},
                  "end":{"type":"string","description":"End instant, ISO 8601 with offset."},
                  "calendar":{"type":"string","description":"Calendar name; omit for the default calendar."},
                  "location":{"type":"string","description":"Optional location."},
                  "notes":{"type":"string","description":"Optional notes."},
                  "is_all_day":{"type":"boolean","description":"All-day event; defaults to false."}}})",
                                  R"({"readOnlyHint":false,"destructiveHint":false})"));
    EXPECT_EQ(declaration(tools, "notes_list"),
              expectedDeclaration("notes_list", R"({"type":"object","properties":{},"required":[]})",
                                  R"({"readOnlyHint":true,"destructiveHint":false})"));
    EXPECT_EQ(declaration(tools, "mail_search"),
              expectedDeclaration("mail_search", R"({"type":"object","required":["query"],"properties":{
                  "query":{"type":"string","description":"What to look for."},
                  "scope":{"type":"string","description":"\"headers\" (subject and sender) or \"content\" (bodies); defaults to \"headers\".",
                           "enum":["headers","content"]},
                  "mailbox":{"type":"string","description":"Only this mailbox; omit to search them all."},
                  "limit":{"type":"integer","description":"How many matches to return, 1-100; defaults to 25.",
                           "minimum":1,"maximum":100}}})",
                                  R"({"readOnlyHint":true,"destructiveHint":false})"));
    EXPECT_EQ(declaration(tools, "calendar_update_event"),
              expectedDeclaration("calendar_update_event",
                                  R"({"type":"object","required":["id"],"properties":{
                  "id":{"type":"string","description":"The event's id."},
                  "title":{"type":"string","description":"New title."},
                  "start":{"type":"string","description":"New start instant, ISO 8601 with offset."},
                  "end":{"type":"string","description":"New end instant, ISO 8601 with offset."},
                  "calendar":{"type":"string","description":"Move to this calendar."},
                  "location":{"type":"string","description":"New location; empty string removes it."},
                  "notes":{"type":"string","description":"New notes; empty string removes them."},
                  "is_all_day":{"type":"boolean","description":"Whether the event is all-day."}}})",
                                  R"({"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true})"));

    // A success.
    queueNotesListing();
    const json listedNotes = bridge->callTool(2, "notes_list");
    EXPECT_EQ(listedNotes["result"]["isError"], false);
    EXPECT_EQ(json::parse(resultText(listedNotes)), notesListing);

    // A service's error is an error result, not a protocol error.
    const json failed = bridge->callTool(3, "calendar_update_event", {{"id", "no-such-event"}});
    EXPECT_FALSE(failed.contains("error")) << failed.dump();
    EXPECT_EQ(failed["result"]["isError"], true);
    EXPECT_EQ(resultText(failed), CalendarAccessError::noSuchEvent("no-such-event").what());

    // A switched-off app answers with its sentence until it is switched on.
    const json off = bridge->callTool(4, "contacts_search", {{"query", "Ann"}});
    EXPECT_EQ(off["result"]["isError"], true);
    EXPECT_EQ(
        resultText(off),
        "Contacts is switched off in Quorvel. Click the Quorvel icon in the system tray (or in the \"Quorvel "
        "status\" window where there is no tray), switch on Contacts, and try again.");
    writeGrants(R"(["calendar","notes","contacts"])");
    doubles->contactStore->setAuthorizationStatus(platform::ContactAuthorizationStatus::authorized);
    const json on = bridge->callTool(5, "contacts_search", {{"query", "Ann"}});
    EXPECT_EQ(on["result"]["isError"], false) << on.dump();
    EXPECT_EQ(json::parse(resultText(on)), json::parse(R"({"contacts":[],"count":0,"query":"Ann"})"));

    // A name outside the catalogue.
    const json unknown = bridge->callTool(6, "Calendar_today");
    EXPECT_EQ(unknown["result"]["isError"], true);
    EXPECT_EQ(resultText(unknown), "Unknown tool: Calendar_today. The nearest is calendar_today.");

    // Two answers were delivered in this session.
    EXPECT_EQ(app.registry().sessions().at(0).answersDelivered, 2);

    bridge->process().closeInput();
    EXPECT_EQ(bridge->process().waitForExit(), 0);
    EXPECT_EQ(bridge->process().error(), "");
    EXPECT_TRUE(eventually([&] { return app.registry().sessions().empty(); }));
    EXPECT_TRUE(eventually([&] { return app.log().count("bridge disconnected fd=") == 1; }));
}

TEST_F(BridgeRoadTest, TwoAssistantsAreTwoSessions) {
    TestApplication& app = startApplication();
    auto first = startBridge();
    auto second = startBridge();
    ASSERT_TRUE(first->initialize(0).contains("result"));
    ASSERT_TRUE(second->initialize(0).contains("result"));
    const std::vector<Session> sessions = app.registry().sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].id, sessions[0].id + 1);

    queueNotesListing();
    EXPECT_EQ(json::parse(resultText(second->callTool(1, "notes_list"))), notesListing);
    first->process().closeInput();
    EXPECT_EQ(first->process().waitForExit(), 0);
    queueNotesListing();
    EXPECT_EQ(json::parse(resultText(second->callTool(2, "notes_list"))), notesListing);
    ASSERT_TRUE(eventually([&] { return app.registry().sessions().size() == 1; }));
    EXPECT_EQ(app.registry().sessions()[0].answersDelivered, 2);
    second->process().closeInput();
    EXPECT_EQ(second->process().waitForExit(), 0);
}

// JSON text is UTF-8: a call whose argument holds a byte that is not (a text in another encoding) is refused
// under its own id, naming the argument, whether it comes through the bridge or straight on the socket, and
// its session goes on; only an id holding one is no id, and that line is answered under a null id.
TEST_F(BridgeRoadTest, AByteThatIsNotUTF8IsRefusedUnderTheCallsOwnIDOnBothRoads) {
    startApplication();
    const std::string call = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":"
                             "\"mail_search\",\"arguments\":{\"query\":\"a\xff"
                             "b\"}}}";
    const std::string refusal = "\"query\" holds a byte that is not UTF-8 (0xFF): JSON text is UTF-8, so "
                                "send the text encoded as UTF-8.";
    const std::string idRefusal =
        R"x("error":{"code":-32600,"message":"Invalid Request: \"id\" holds a byte that is not UTF-8 (0xFF)"})x";
    const std::string noID = "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}";

    auto bridge = startBridge();
    ASSERT_TRUE(bridge->initialize(0).contains("result"));
    ASSERT_TRUE(bridge->process().write(call + "\n"));
    const json bridged = bridge->answer(7);
    ASSERT_TRUE(bridged.contains("result")) << bridged.dump() << bridge->process().error();
    EXPECT_EQ(bridged["result"]["isError"], true);
    EXPECT_EQ(resultText(bridged), refusal);
    ASSERT_TRUE(bridge->process().write(noID + "\n"));
    EXPECT_TRUE(bridge->process().waitForOutput(R"({"jsonrpc":"2.0","id":null,)" + idRefusal))
        << bridge->process().output();
    queueNotesListing();
    EXPECT_EQ(json::parse(resultText(bridge->callTool(8, "notes_list"))), notesListing);
    EXPECT_EQ(bridge->process().error(), "") << "the bridge read every line as the application did";

    sockettests::LineClient socket(socketPath);
    ASSERT_TRUE(socket.connected());
    ASSERT_TRUE(socket.initialize(0, "socket-assistant", "1").contains("result"));
    socket.sendLine(call);
    const std::optional<std::string> line = socket.readLine();
    ASSERT_TRUE(line.has_value());
    const json direct = json::parse(*line);
    EXPECT_EQ(direct["id"], 7) << *line;
    EXPECT_EQ(direct["result"]["isError"], true) << *line;
    EXPECT_EQ(direct["result"]["content"][0]["text"], refusal) << *line;
    socket.sendLine(noID);
    EXPECT_EQ(socket.readLine(), R"({"jsonrpc":"2.0","id":null,)" + idRefusal + "}");
    EXPECT_EQ(socket.request(9, "ping")["result"], json::object());
}

TEST_F(BridgeRoadTest, TheApplicationGoingAwayAndComingBackAnswersTheHeldCall) {
    TestApplication& app = startApplication();
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->initialize(0).contains("result"));
    // Answered after it, the notification that follows the initialize is in: nothing is under way.
    ASSERT_TRUE(bridge->request(1, "ping").contains("result"));

    ASSERT_TRUE(app.goAway());
    // The bridge noticed and waits for the assistant; the call it reads then fails to launch the
    // application, and waits for it, held.
    ASSERT_TRUE(bridge->process().waitForError(closedIdle)) << bridge->process().error();
    queueNotesListing();
    bridge->send(BridgeClient::requestMessage(7, "tools/call", {{"name", "notes_list"}}));
    ASSERT_TRUE(bridge->process().waitForError(closedIdle + launchFailure())) << bridge->process().error();

    app.start();
    const json answered = bridge->answer(7);
    ASSERT_TRUE(answered.contains("result")) << bridge->process().output();
    EXPECT_EQ(json::parse(resultText(answered)), notesListing);
    // A new session, which never saw an initialize of its own.
    ASSERT_EQ(app.registry().sessions().size(), 1u);
    EXPECT_EQ(app.registry().sessions()[0].id, 2);
    EXPECT_EQ(app.registry().sessions()[0].client, std::nullopt);

    bridge->process().closeInput();
    EXPECT_EQ(bridge->process().waitForExit(), 0);
    EXPECT_EQ(bridge->process().error().rfind(closedIdle + launchFailure(), 0), 0u)
        << bridge->process().error();
}

TEST_F(BridgeRoadTest, AQuitWhileTheAssistantIsIdleHoldsUntilItsNextCallWhichWaitsForTheStart) {
    // The Quorvel beside the bridge says when the bridge starts it; the test's application then comes up in
    // its place.
    const std::string started = folder.file("started");
    folder.write("bin/Quorvel", "#!/bin/sh\n: > '" + started + "'\n", 0755);
    TestApplication& app = startApplication();
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->initialize(0).contains("result"));
    ASSERT_TRUE(bridge->request(1, "ping").contains("result"));

    // A quit with nothing asked: the bridge starts nothing and stays.
    ASSERT_TRUE(app.goAway());
    ASSERT_TRUE(bridge->process().waitForError(closedIdle)) << bridge->process().error();
    EXPECT_FALSE(std::filesystem::exists(started))
        << "Quorvel was started again while the assistant was idle";
    EXPECT_FALSE(std::filesystem::exists(socketPath));

    // The next call starts it and waits for it, as on a first connect.
    queueNotesListing();
    bridge->send(BridgeClient::requestMessage(7, "tools/call", {{"name", "notes_list"}}));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); })) << bridge->process().error();
    app.start();
    const json answered = bridge->answer(7);
    ASSERT_TRUE(answered.contains("result")) << bridge->process().output();
    EXPECT_EQ(json::parse(resultText(answered)), notesListing);
    ASSERT_EQ(app.registry().sessions().size(), 1u);
    EXPECT_EQ(app.registry().sessions()[0].id, 2);

    bridge->process().closeInput();
    EXPECT_EQ(bridge->process().waitForExit(), 0);
    EXPECT_EQ(bridge->process().error(), closedIdle);
}

TEST_F(BridgeRoadTest, CallsTheApplicationAnsweredOrRefusedGetNoSecondAnswerWhenItGoesAway) {
    TestApplication& app = startApplication();
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->initialize(0).contains("result"));

    // A method name longer than 64 KiB, a call with a NUL byte after it (no JSON text has one), a batch
    // (this protocol version has none) and a line that is no JSON.
    const json unknown = bridge->request(1, std::string(70000, 'm'));
    ASSERT_EQ(unknown["error"]["code"], -32601) << unknown.dump().substr(0, 200);
    bridge->process().write(
        std::string(R"({"jsonrpc":"2.0","id":5,"method":"ping"})") + '\0' +
        "\n"
        R"([{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","id":3,"method":"ping"}])"
        "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"ping",})"
        "\n");
    const auto nullAnswers = [](const std::string& output) {
        std::size_t count = 0;
        for (std::size_t at = output.find(R"("id":null)"); at != std::string::npos;
             at = output.find(R"("id":null)", at + 1)) {
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(bridge->process().waitForOutputMatching([&](const std::string& output) {
        return std::count(output.begin(), output.end(), '\n') == 5;
    })) << bridge->process().output().substr(0, 300);
    EXPECT_EQ(nullAnswers(bridge->process().output()), 3u) << "the NUL line refused as the bridge reads it";
    const std::string answered = bridge->process().output();

    ASSERT_TRUE(app.goAway());
    ASSERT_TRUE(bridge->process().waitForError(closedIdle)) << bridge->process().error();
    bridge->process().closeInput();
    EXPECT_EQ(bridge->process().waitForExit(), 0);
    EXPECT_EQ(bridge->process().output(), answered) << "each call had its one answer from the application";
    EXPECT_EQ(bridge->process().error(), closedIdle)
        << "nothing was started for an assistant that asked nothing";
}

TEST_F(BridgeRoadTest, ACallSplitAcrossARelaunchIsAnsweredOnceAtOnce) {
    TestApplication& app = startApplication();
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->initialize(0).contains("result"));

    // The start of a call reaches the application, which goes away; the next connection ends before it
    // takes anything, as one made while an application quits does; the rest of the call comes after.
    const std::string call = BridgeClient::requestMessage(7, "ping", json::object()).dump() + "\n";
    bridge->process().write(call.substr(0, 30));
    ASSERT_TRUE(eventually([&] { return app.socketLoad().partialBytes >= 30; }));
    ASSERT_TRUE(app.goAway());
    ASSERT_TRUE(bridge->process().waitForError(midSession + launchFailure())) << bridge->process().error();
    app.failNextSessions(1);
    app.start();
    ASSERT_TRUE(bridge->process().waitForError(midSession + launchFailure() + midSession))
        << bridge->process().error();
    bridge->process().write(call.substr(30));
    const json next = bridge->request(8, "ping");
    ASSERT_TRUE(next.contains("result")) << bridge->process().output();

    std::vector<json> answers;
    const std::string output = bridge->process().output();
    for (std::size_t start = 0, end = output.find('\n'); end != std::string::npos;
         start = end + 1, end = output.find('\n', start)) {
        answers.push_back(json::parse(output.substr(start, end - start)));
    }
    const auto answersTo = [&](const json& id) {
        return std::count_if(answers.begin(), answers.end(),
                             [&](const json& answer) { return answer["id"] == id; });
    };
    EXPECT_EQ(answersTo(7), 1) << output;
    EXPECT_EQ(answersTo(nullptr), 0) << "no line was sent in part: " << output;
}

TEST_F(BridgeRoadTest, ThreeSilentClosesInARowEndTheBridgeWithOne) {
    TestApplication& app = startApplication();
    app.failNewSessions(true);
    auto bridge = startBridge();

    EXPECT_EQ(bridge->process().waitForExit(), 1);
    // The application the bridge did not start wrote no log where the bridge would have it write one: none
    // is named.
    ASSERT_FALSE(std::filesystem::exists(logFile()));
    EXPECT_EQ(bridge->process().error(),
              midSession + midSession +
                  "quorvel-mcp: the Quorvel app died 3 times in a row without responding; giving up. " +
                  startAdvice("start it by hand with") + ".\n");
    EXPECT_EQ(bridge->process().output(), "");
    EXPECT_EQ(app.log().count("session failed error=\"the application is shutting down\""), 3u)
        << app.log().text();
    EXPECT_TRUE(eventually([&] { return app.registry().sessions().empty(); }));
}

TEST_F(BridgeRoadTest, AnUnreachableApplicationEndsTheBridgeWithTheDiagnosticAndOne) {
    // No application: the Quorvel beside the bridge starts and serves nothing, and the bridge gives up after
    // its 20-second budget.
    folder.write("bin/Quorvel", "#!/bin/sh\nexit 0\n", 0755);
    auto bridge = startBridge();
    EXPECT_EQ(bridge->process().waitForExit(60s), 1);
    EXPECT_EQ(bridge->process().error(), "quorvel-mcp: could not reach the Quorvel app at " + socketPath +
                                             " within 20000ms. " + startAdvice("start it with") +
                                             " and try again. Its log is " + logFile() + ".\n");
    EXPECT_EQ(bridge->process().output(), "");
}

} // namespace
} // namespace quorvel::e2e
