// A headless run reads the chat.db that the user-defaults file names under "messages.databaseBookmark", in
// the form the README shows a person how to write: {"data": Base64 of {"device": 0, "inode": 0, "path":
// ...}}.

#include "FileWatch.h"
#include "HeadlessTest.h"
#include "QuorvelCore/Support/Base64.h"
#include "Support/ChatDatabaseBuilder.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace quorvel::headless {
namespace {

using nlohmann::json;

class MessagesDatabaseTest : public HeadlessTest {
protected:
    /// A real run, as the README's grants block starts it, with Messages switched on.
    Environment realRunGrantingMessages() {
        Environment variables = environment();
        for (const char* fakeOnly :
             {"QUORVEL_ADAPTERS", "QUORVEL_FIXTURES", "QUORVEL_FAKE_NOW", "QUORVEL_ASSISTANT_HOME"}) {
            variables.erase(fakeOnly);
        }
        variables["QUORVEL_GRANTS_FILE"] = folder.write("grants.json", R"(["messages"])");
        return variables;
    }
};

TEST_F(MessagesDatabaseTest, AHeadlessRunReadsTheChatDatabaseItsDefaultsName) {
    const std::string chatPath = folder.file("copied/chat.db");
    std::filesystem::create_directories(folder.file("copied"));
    {
        testing::ChatDatabaseBuilder db(chatPath);
        const auto ada = db.handle("+447700900123", "iMessage");
        const auto chat = db.chat("iMessage;-;+447700900123", "+447700900123", "Ada", "iMessage", {ada});
        db.message(chat, "m1", "See you at the lighthouse", std::nullopt, 795116700, false, ada);
    }
    // What the README's block writes: an unknown identity (0, 0) and the file's absolute path.
    const std::string grant = json{{"device", 0}, {"inode", 0}, {"path", chatPath}}.dump();
    std::filesystem::create_directories(folder.file("config/com.orvantide.quorvel"));
    std::ofstream(defaultsFile()) << json{{"grant.calendar", true},
                                          {"messages.databaseBookmark", {{"data", Base64::encoded(grant)}}}}
                                         .dump(2);

    const Environment variables = realRunGrantingMessages();
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();

    const ToolAnswer conversations = bridge->call("messages_conversations");
    ASSERT_FALSE(conversations.isError) << conversations.text;
    EXPECT_EQ(conversations.value["totalConversations"], 1);
    EXPECT_EQ(conversations.value["conversations"][0]["name"], "Ada");
    const ToolAnswer found = bridge->call("messages_search", {{"query", "lighthouse"}});
    ASSERT_FALSE(found.isError) << found.text;
    EXPECT_EQ(found.value["messages"][0]["text"], "See you at the lighthouse");

    // The stored grant comes to hold the file's real identity (saved off the worker that answered), and the
    // other settings are kept.
    const auto updated = [&grant](const json& stored) {
        return stored.is_object() && stored.contains("messages.databaseBookmark") &&
               stored["messages.databaseBookmark"].is_object() &&
               stored["messages.databaseBookmark"].value("data", "") != Base64::encoded(grant);
    };
    EXPECT_TRUE(FileWatch::waitForContents(defaultsFile(), [&](const std::string& text) {
        return updated(json::parse(text, nullptr, false));
    })) << FileWatch::read(defaultsFile());
    const json defaults = json::parse(FileWatch::read(defaultsFile()), nullptr, false);
    ASSERT_TRUE(updated(defaults)) << defaults.dump();
    EXPECT_EQ(defaults["grant.calendar"], true);
}

TEST_F(MessagesDatabaseTest, AHeadlessRunWithoutOneSaysToNameItInItsDefaultsFile) {
    const Environment variables = realRunGrantingMessages();
    auto application = serve(variables);
    ASSERT_NE(application, nullptr);
    auto bridge = connect();

    // No window to pick it in: the answer names the defaults file this run reads.
    const ToolAnswer conversations = bridge->call("messages_conversations");
    EXPECT_TRUE(conversations.isError);
    EXPECT_EQ(
        conversations.text,
        "Quorvel has not been given the Messages database to read. This headless run has no window to "
        "pick it in: stop Quorvel, set \"messages.databaseBookmark\" in " +
            defaultsFile() +
            " to {\"data\": \"<Base64 of {\"device\": 0, \"inode\": 0, \"path\": "
            "\"/absolute/path/to/chat.db\"}>\"} (the README's \"The Messages database in a headless run\" "
            "has a script that does it) and start Quorvel again.");
}

} // namespace
} // namespace quorvel::headless
