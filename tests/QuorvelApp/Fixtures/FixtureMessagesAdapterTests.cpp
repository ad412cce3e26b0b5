/*
 * Checks how conversations are listed, read and searched over one JSON file, and in what order the
 * answers come. The fixture's constructor writes four conversations that are out of time order,
 * both among themselves and within their messages, so the expected order cannot come from the
 * file. Each kind of answer pairs a total with a list, and the limit shortens only the list. The
 * load tests write their own files to show what the adapter's constructor accepts and refuses.
 */
#include "QuorvelApp/Fixtures/FixtureMessagesAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::TemporaryFixtureFolder;

// Writes a UTC time on 10 March 2026 as the text the file needs, so the hour alone sets the order
// of the messages.
std::string tenthOfMarchAt(int hour, int minute = 0) {
    return iso8601::format(utcInstant(2026, 3, 10, hour, minute), TimeZone::utc());
}

// Reduces messages to their ids in the order given, so that one comparison checks selection and
// sorting. The overload below does the same for conversations.
std::vector<std::string> ids(const std::vector<MessageRecord>& messages) {
    std::vector<std::string> result;
    for (const MessageRecord& m : messages) {
        result.push_back(m.id);
    }
    return result;
}

std::vector<std::string> ids(const std::vector<MessagesConversation>& conversations) {
    std::vector<std::string> result;
    for (const MessagesConversation& c : conversations) {
        result.push_back(c.id);
    }
    return result;
}

class FixtureMessagesAdapterTest : public ::testing::Test {
protected:
    FixtureMessagesAdapterTest() {
        // The raw string is interrupted wherever a time goes in, and the pieces are joined before
        // the JSON is parsed. Ranked by their newest message, the conversations are chat-b
        // (12:00), chat-a (11:00) and chat-c (06:00); chat-empty has no time at all.
        folder.write("messages", "conversations.json",
                     json::parse(R"([
            {"id": "chat-b", "name": "Ravi Okonkwo", "participants": ["+44 20 7946 0311"], "service": "iMessage",
             "messages": [
                {"id": "b2", "sender": "+44 20 7946 0311", "fromMe": false, "text": "See you at the Pier?",
                 "sentAt": ")" + tenthOfMarchAt(9) +
                                 R"("},
                {"id": "b1", "sender": "ignored", "fromMe": true, "text": "Running late, sorry",
                 "sentAt": ")" + tenthOfMarchAt(8) +
                                 R"("},
                {"id": "b3", "sender": "+44 20 7946 0311", "fromMe": false, "sentAt": ")" +
                                 tenthOfMarchAt(12) + R"("}
             ]},
            {"id": "chat-empty", "name": "Nobody yet", "participants": [], "messages": []},
            {"id": "chat-a", "name": "Book club", "participants": ["a@example.org", "b@example.org"],
             "messages": [
                {"id": "a2", "sender": "a@example.org", "fromMe": false, "text": "The PIER chapter was great",
                 "sentAt": ")" + tenthOfMarchAt(11) +
                                 R"("},
                {"id": "a1", "sender": "b@example.org", "fromMe": false, "text": "pier again?",
                 "sentAt": ")" + tenthOfMarchAt(11) +
                                 R"("}
             ]},
            {"id": "chat-c", "name": "Early", "participants": ["555-0100"], "service": "SMS",
             "messages": [
                {"id": "c1", "sender": "555-0100", "fromMe": false, "text": "Morning", "sentAt": ")" +
                                 tenthOfMarchAt(6) + R"("}
             ]}
        ])"));
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureMessagesAdapterTest, ConversationsMostRecentFirstCountingEmptyOnes) {
    FixtureMessagesAdapter adapter(folder.path());
    const MessagesConversationsResult all = adapter.conversations(100);
    EXPECT_EQ(all.total, 4);
    // chat-empty is second in the file but comes last, since it has no newest message to rank by.
    // It still counts towards the total of 4.
    EXPECT_THAT(ids(all.conversations), ElementsAre("chat-b", "chat-a", "chat-c", "chat-empty"));
    // The time of 12:00 is that of b3, which has no text: such a message counts among the 3 and
    // can be the newest.
    EXPECT_EQ(
        all.conversations[0],
        (MessagesConversation{
            "chat-b", "Ravi Okonkwo", {"+44 20 7946 0311"}, "iMessage", 3, utcInstant(2026, 3, 10, 12)}));
    EXPECT_EQ(all.conversations[3],
              (MessagesConversation{"chat-empty", "Nobody yet", {}, std::nullopt, 0, std::nullopt}));

    const MessagesConversationsResult first = adapter.conversations(2);
    EXPECT_EQ(first.total, 4);
    EXPECT_THAT(ids(first.conversations), ElementsAre("chat-b", "chat-a"));
}

TEST_F(FixtureMessagesAdapterTest, ReadsAConversationNewestFirst) {
    FixtureMessagesAdapter adapter(folder.path());
    const MessagesReadResult read = adapter.messages("chat-b", 25);
    EXPECT_EQ(read.conversation.id, "chat-b");
    EXPECT_EQ(read.totalMessages, 3);
    EXPECT_THAT(ids(read.messages), ElementsAre("b3", "b2", "b1"));
    // b3 has no "text" key in the file. The message is still listed, with its text absent.
    EXPECT_EQ(read.messages[0].text, std::nullopt);
    // The file names the sender of b1 "ignored"; because "fromMe" is true, the record says "me"
    // instead.
    EXPECT_EQ(read.messages[2], (MessageRecord{"b1", "chat-b", "Ravi Okonkwo", "me", true,
                                               "Running late, sorry", utcInstant(2026, 3, 10, 8)}));

    const MessagesReadResult limited = adapter.messages("chat-b", 1);
    EXPECT_EQ(limited.totalMessages, 3);
    EXPECT_THAT(ids(limited.messages), ElementsAre("b3"));

    // A conversation without messages is a normal, empty answer, unlike an unknown id, which
    // throws.
    const MessagesReadResult empty = adapter.messages("chat-empty", 10);
    EXPECT_EQ(empty.totalMessages, 0);
    EXPECT_TRUE(empty.messages.empty());
}

TEST_F(FixtureMessagesAdapterTest, EqualTimesGoByAscendingId) {
    FixtureMessagesAdapter adapter(folder.path());
    // Both messages were sent at 11:00, and the file lists a2 first. Neither time nor file order
    // would put a1 in front, so the id decides.
    EXPECT_THAT(ids(adapter.messages("chat-a", 10).messages), ElementsAre("a1", "a2"));
}

TEST_F(FixtureMessagesAdapterTest, UnknownConversation) {
    FixtureMessagesAdapter adapter(folder.path());
    // Ids are compared exactly: "CHAT-A" does not find the stored "chat-a".
    for (const std::string id : {"chat-z", "CHAT-A", ""}) {
        try {
            adapter.messages(id, 10);
            FAIL() << "read " << id;
        } catch (const MessagesAccessError& error) {
            EXPECT_EQ(error, MessagesAccessError::noSuchConversation(id));
            EXPECT_EQ(std::string(error.what()),
                      "No conversation has the id \"" + id + "\". Ids come from messages_conversations.");
        }
    }
}

TEST_F(FixtureMessagesAdapterTest, SearchFindsTextCaseInsensitivelyNewestFirst) {
    FixtureMessagesAdapter adapter(folder.path());
    const MessagesSearchResult found = adapter.search("Pier", 25);
    EXPECT_EQ(found.total, 3);
    // The texts hold "pier", "PIER" and "Pier". Results from different conversations are sorted as
    // one list: a1 and a2 at 11:00, ordered by id, then b2 at 09:00.
    EXPECT_THAT(ids(found.messages), ElementsAre("a1", "a2", "b2"));
    EXPECT_EQ(found.messages[2].conversationName, "Ravi Okonkwo");

    const MessagesSearchResult limited = adapter.search("pier", 1);
    // The total still counts all three matches although the limit lets only one through.
    EXPECT_EQ(limited.total, 3);
    EXPECT_THAT(ids(limited.messages), ElementsAre("a1"));
}

TEST_F(FixtureMessagesAdapterTest, SearchNeverFindsEmptyQueriesOrTextlessMessages) {
    FixtureMessagesAdapter adapter(folder.path());
    EXPECT_EQ(adapter.search("", 25), (MessagesSearchResult{0, {}}));
    // b3 has no text; its sender matches but senders are not searched.
    EXPECT_EQ(adapter.search("7946", 25), (MessagesSearchResult{0, {}}));
    // b1 has the sender "me", but no text contains those letters, so a match here would mean that
    // senders are searched.
    EXPECT_EQ(adapter.search("me", 25).total, 0);
}

TEST(FixtureMessagesAdapterLoadTest, EmptyFileAnswersEmpty) {
    TemporaryFixtureFolder folder;
    folder.writeText("messages", "conversations.json", "[]");
    FixtureMessagesAdapter adapter(folder.path());
    EXPECT_EQ(adapter.conversations(25), (MessagesConversationsResult{0, {}}));
    EXPECT_EQ(adapter.search("x", 25), (MessagesSearchResult{0, {}}));
}

// Messages are read by conversation id alone, so two conversations with one id could not be told
// apart. The constructor refuses the whole file and names the id.
TEST(FixtureMessagesAdapterLoadTest, RepeatedConversationIdIsRefused) {
    TemporaryFixtureFolder folder;
    const auto file = folder.write("messages", "conversations.json", json::parse(R"([
        {"id": "x", "name": "One", "participants": [], "messages": []},
        {"id": "x", "name": "Two", "participants": [], "messages": []}
    ])"));
    try {
        FixtureMessagesAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), file.string());
        EXPECT_EQ(error.underlying(), "two conversations have the id \"x\"");
    }
}

// The message has no "text" either, which is allowed, so the error is about the missing flag.
TEST(FixtureMessagesAdapterLoadTest, MessageWithoutFromMeIsUnreadable) {
    TemporaryFixtureFolder folder;
    folder.write("messages", "conversations.json", json::parse(R"([
        {"id": "x", "name": "One", "participants": [],
         "messages": [{"id": "m", "sender": "s", "sentAt": "2026-03-10T09:00:00Z"}]}
    ])"));
    try {
        FixtureMessagesAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"fromMe\" is missing"));
    }
}

} // namespace
} // namespace quorvel
