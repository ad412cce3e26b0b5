#include "QuorvelApp/Server/QuorvelMCPServer.h"

#include "MCP/Transport/InMemoryTransport.h"
#include "QuorvelApp/Server/ToolRegistry.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quorvel {
namespace {

using mcp::Value;

/// A client end over the in-memory transport: sends requests and waits for the answer with the same id.
class TestClient final : public mcp::TransportSink {
public:
    explicit TestClient(std::shared_ptr<mcp::InMemoryTransport> end)
        : end_(std::move(end)) {}

    void receive(std::string text, std::uint64_t = 0) override {
        std::lock_guard lock(mutex_);
        replies_.push_back(Value::parse(text));
        changed_.notify_all();
    }
    void receiveDecoded(std::vector<mcp::DecodedMessage>, std::uint64_t = 0) override {}
    void closed() override {}

    Value request(int id, const std::string& method, Value params = Value::object()) {
        end_->sendText(Value{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        std::unique_lock lock(mutex_);
        Value found;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& reply : replies_) {
                if (reply.contains("id") && reply["id"] == id) {
                    found = reply;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::shared_ptr<mcp::InMemoryTransport> end_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> replies_;
};

class AllOn final : public GrantStore {
public:
    bool isEnabled(ManagedApp) const override { return true; }
};

struct ConnectedServer {
    std::shared_ptr<mcp::Server> server;
    std::shared_ptr<TestClient> client;

    ConnectedServer() {
        auto [serverEnd, clientEnd] = mcp::InMemoryTransport::makePair();
        server = QuorvelMCPServer::make(Services{}, std::make_shared<AllOn>());
        server->start(serverEnd);
        client = std::make_shared<TestClient>(clientEnd);
        clientEnd->connect(client);
    }
    ~ConnectedServer() { server->stop(); }
};

Value tool(const Value& tools, const std::string& name) {
    for (const auto& t : tools) {
        if (t["name"] == name) {
            return t;
        }
    }
    return {};
}

TEST(QuorvelMCPServer, InitializeOffersOnlyTheToolsCapability) {
    ConnectedServer s;
    Value reply = s.client->request(1, "initialize",
                                    {{"protocolVersion", "2025-06-18"},
                                     {"capabilities", Value::object()},
                                     {"clientInfo", {{"name", "claude-code"}, {"version", "1.0"}}}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["capabilities"], Value::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(reply["result"]["serverInfo"]["name"], "Quorvel");
    EXPECT_EQ(reply["result"]["serverInfo"]["version"], QuorvelMCPServer::version());
    EXPECT_EQ(reply["result"]["protocolVersion"], "2025-06-18");
}

TEST(QuorvelMCPServer, ListsTheCatalogueInOrderWhateverTheCursor) {
    ConnectedServer s;
    for (Value params : {Value::object(), Value{{"cursor", "page-2"}}}) {
        Value reply = s.client->request(params.empty() ? 2 : 3, "tools/list", params);
        const Value& tools = reply["result"]["tools"];
        ASSERT_EQ(tools.size(), 27u) << reply.dump();
        EXPECT_FALSE(reply["result"].contains("nextCursor"));
        for (std::size_t i = 0; i < 27; ++i) {
            EXPECT_EQ(tools[i]["name"], ToolCatalog::all()[i].name);
            EXPECT_EQ(tools[i]["description"], ToolCatalog::all()[i].description);
        }
        EXPECT_EQ(tools.front()["name"], "calendar_today");
        EXPECT_EQ(tools.back()["name"], "shortcuts_run");
    }
}

TEST(QuorvelMCPServer, DeclaresSchemasAndAnnotationsExactly) {
    ConnectedServer s;
    const Value tools = s.client->request(4, "tools/list")["result"]["tools"];
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"calendar_today", R"({"name":"calendar_today","title":"Today's calendar",
          "description":"List today's events from the user's Calendar. Takes no arguments; \"today\" is resolved in this computer's local time zone and all timestamps in the result carry an explicit UTC offset.",
          "inputSchema":{"type":"object","properties":{},"required":[]},
          "annotations":{"title":"Today's calendar","readOnlyHint":true,"destructiveHint":false}})"},
        {"calendar_update_event", R"({"name":"calendar_update_event","title":"Update calendar event",
          "description":"Update fields of an existing Calendar event by its id (from calendar_today, calendar_events or calendar_create_event) and return it as saved. Only the fields sent are changed; send an empty string for location or notes to remove them. Times are ISO 8601 instants with an explicit offset. A recurring event changes only this occurrence.",
          "inputSchema":{"type":"object","required":["id"],"properties":{
            "id":{"type":"string","description":"The event's id."},
            "title":{"type":"string","description":"New title."},
            "start":{"type":"string","description":"New start instant, ISO 8601 with offset."},
            "end":{"type":"string","description":"New end instant, ISO 8601 with offset."},
            "calendar":{"type":"string","description":"Move to this calendar."},
            "location":{"type":"string","description":"New location; empty string removes it."},
            "notes":{"type":"string","description":"New notes; empty string removes them."},
            "is_all_day":{"type":"boolean","description":"Whether the event is all-day."}}},
          "annotations":{"title":"Update calendar event","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true}})"},
        {"reminders_list", R"({"name":"reminders_list","title":"List reminders",
          "description":"List reminders. By default only incomplete ones, soonest due first (no due date sorts last); set include_completed to include finished reminders. Filter to one list by name.",
          "inputSchema":{"type":"object","required":[],"properties":{
            "list":{"type":"string","description":"Only this reminders list; omit for all lists."},
            "include_completed":{"type":"boolean","description":"Include completed reminders; defaults to false."}}},
          "annotations":{"title":"List reminders","readOnlyHint":true,"destructiveHint":false}})"},
        {"maps_search_places", R"({"name":"maps_search_places","title":"Search places",
          "description":"Find places near a named place: \"coffee\" near \"Borough Market\". Both arguments are place names, never coordinates, so this works whether or not Quorvel may read this computer's location. Results carry coordinates, address and, where Maps has them, phone and website.",
          "inputSchema":{"type":"object","required":["query","near"],"properties":{
            "query":{"type":"string","description":"What to look for, e.g. \"coffee\" or \"pharmacy\"."},
            "near":{"type":"string","description":"The place to search around, e.g. \"Borough Market, London\"."},
            "limit":{"type":"integer","description":"How many places to return, 1-25; defaults to 10.",
                     "minimum":1,"maximum":25}}},
          "annotations":{"title":"Search places","readOnlyHint":true,"destructiveHint":false}})"},
        {"reminders_complete", R"({"name":"reminders_complete","title":"Complete reminder",
          "description":"Mark a reminder done by id (ids come from reminders_list) and return it as completed.",
          "inputSchema":{"type":"object","required":["id"],"properties":{
            "id":{"type":"string","description":"The reminder's id, from reminders_list."}}},
          "annotations":{"title":"Complete reminder","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true}})"},
        {"shortcuts_run", R"({"name":"shortcuts_run","title":"Run shortcut",
          "description":"Run one shortcut by its exact name (from shortcuts_list) and return whatever it produced. The name must match character for character — a near miss runs nothing and lists the candidates. Shortcuts that wait for someone to click are stopped after two minutes.",
          "inputSchema":{"type":"object","required":["name"],"properties":{
            "name":{"type":"string","description":"The shortcut's exact name, from shortcuts_list."},
            "input":{"type":"string","description":"Optional text to pass to the shortcut as its input."}}},
          "annotations":{"title":"Run shortcut","readOnlyHint":false,"destructiveHint":true}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool(tools, c.name), Value::parse(c.expected)) << c.name;
    }
    // The six tools without arguments share the empty schema; the other 21 have their own.
    int empty = 0;
    for (const auto& t : tools) {
        if (t["inputSchema"] == Value::parse(R"({"type":"object","properties":{},"required":[]})")) {
            ++empty;
        }
    }
    EXPECT_EQ(empty, 6);
    int withArguments = 0;
    for (const RegisteredTool& registered : ToolRegistry::shared().tools()) {
        withArguments += registered.inputSchema["properties"].empty() ? 0 : 1;
    }
    EXPECT_EQ(withArguments, 21);
}

} // namespace
} // namespace quorvel
