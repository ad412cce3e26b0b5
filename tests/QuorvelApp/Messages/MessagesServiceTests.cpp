// The JSON layer of the messages tools over a scripted adapter.
#include "QuorvelApp/Messages/MessagesService.h"

#include "QuorvelCore/Messages/MessagesAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// One fixed time for all records, so no result depends on the clock.
const Instant when = utcInstant(2026, 3, 14, 9);

// The number makes the id and title predictable: conversation(3) is "c3", "Chat 3".
MessagesConversation conversation(int n) {
    return MessagesConversation{
        "c" + std::to_string(n), "Chat " + std::to_string(n), {"+1555"}, std::nullopt, 2, when};
}

// An empty text stands for a message whose text could not be read.
MessageRecord message(int n, std::optional<std::string> text) {
    return MessageRecord{"m" + std::to_string(n), "c1", "Chat 1", "+1555", false, std::move(text), when};
}

// Writes each request down as one line of text, with its arguments and limit, and answers with the
// result the test prepared. A single list for the three kinds of request keeps their order as
// well.
class RecordingMessagesAdapter final : public MessagesAdapter {
public:
    std::vector<std::string> calls;
    MessagesConversationsResult conversationsResult;
    MessagesSearchResult searchResult;
    MessagesReadResult readResult;
    std::optional<MessagesAccessError> failure;

    MessagesConversationsResult conversations(std::int64_t limit) override {
        note("conversations " + std::to_string(limit));
        return conversationsResult;
    }
    MessagesSearchResult search(const std::string& query, std::int64_t limit) override {
        // The brackets make spaces at either end of the query visible in the expected text.
        note("search [" + query + "] " + std::to_string(limit));
        return searchResult;
    }
    MessagesReadResult messages(const std::string& conversationID, std::int64_t limit) override {
        note("messages " + conversationID + " " + std::to_string(limit));
        return readResult;
    }

private:
    // Notes the call before throwing, so a request that fails is recorded too. The methods call
    // this first, so a set failure keeps them from returning a result.
    void note(std::string call) {
        calls.push_back(std::move(call));
        if (failure) {
            throw *failure;
        }
    }
};

// The adapter is declared first because the service is built from it. Both are new for each test,
// so neither calls nor a failure carry over.
class MessagesServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingMessagesAdapter> adapter = std::make_shared<RecordingMessagesAdapter>();
    MessagesService service{adapter};
};

TEST_F(MessagesServiceTest, LimitsAreClampedBeforeTheAdapterIsAsked) {
    // An absent limit becomes 25, 0 and -3 become 1, 7 stays as it is and 500 becomes 100.
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-3),
          std::optional<std::int64_t>(7), std::optional<std::int64_t>(500)}) {
        service.conversationsJSON(limit);
        service.searchJSON(" Dinner ", limit);
        service.readJSON("c1", limit);
    }
    // ElementsAre checks number and order: five limits times three calls give fifteen lines. The
    // spaces around Dinner must reach the adapter untrimmed.
    EXPECT_THAT(adapter->calls,
                ElementsAre("conversations 25", "search [ Dinner ] 25", "messages c1 25", "conversations 1",
                            "search [ Dinner ] 1", "messages c1 1", "conversations 1", "search [ Dinner ] 1",
                            "messages c1 1", "conversations 7", "search [ Dinner ] 7", "messages c1 7",
                            "conversations 100", "search [ Dinner ] 100", "messages c1 100"));
}

TEST_F(MessagesServiceTest, ConversationsAnswerCarriesTheTotalAndTruncation) {
    for (int n = 0; n < 25; ++n) {
        adapter->conversationsResult.conversations.push_back(conversation(n));
    }
    // More than the 25 conversations in the list, so the answer must say that it is cut short.
    adapter->conversationsResult.total = 30;
    const json answer = json::parse(service.conversationsJSON(std::nullopt));
    EXPECT_EQ(answer.at("totalConversations"), 30);
    EXPECT_EQ(answer.at("count"), 25);
    EXPECT_EQ(answer.at("truncated"), true);
    EXPECT_EQ(answer.at("conversations")[3].at("id"), "c3");
    // A conversation without a service leaves the key out altogether; a null there would fail this
    // check.
    EXPECT_FALSE(answer.at("conversations")[3].contains("service"));

    // With 25 listed of 25 nothing is left out. Truncation compares the total with what is listed,
    // not with the limit of 100.
    adapter->conversationsResult.total = 25;
    EXPECT_EQ(json::parse(service.conversationsJSON(100)).at("truncated"), false);
}

TEST_F(MessagesServiceTest, SearchAnswerKeepsTheQueryAsGiven) {
    // Twelve matches in total but two in the list, so count is 2 and truncated is true.
    adapter->searchResult = {12, {message(1, "see you"), message(2, "you there?")}};
    const json answer = json::parse(service.searchJSON("You", 2));
    EXPECT_EQ(answer.at("query"), "You");
    EXPECT_EQ(answer.at("totalMatches"), 12);
    EXPECT_EQ(answer.at("count"), 2);
    EXPECT_EQ(answer.at("truncated"), true);
    EXPECT_EQ(answer.at("messages")[1].at("text"), "you there?");
}

// Messages without text stay in the list and in its count; unreadableCount only says how many of
// them there are.
TEST_F(MessagesServiceTest, ReadAnswerCountsMessagesWithoutText) {
    adapter->readResult = {conversation(1), 10, {}};
    for (int n = 0; n < 10; ++n) {
        adapter->readResult.messages.push_back(
            message(n, n % 3 == 0 && n > 0 ? std::nullopt : std::optional<std::string>("hi")));
    }
    const json answer = json::parse(service.readJSON("c1", 10));
    EXPECT_EQ(answer.at("unreadableCount"), 3);
    EXPECT_EQ(answer.at("count"), 10);
    EXPECT_EQ(answer.at("totalMessages"), 10);
    EXPECT_EQ(answer.at("truncated"), false);
    // Message 3 is one of those without text: its key must be missing, not null or an empty
    // string.
    EXPECT_FALSE(answer.at("messages")[3].contains("text"));
    EXPECT_EQ(answer.at("conversation").at("id"), "c1");
}

TEST_F(MessagesServiceTest, AdapterErrorsPassThroughUnchanged) {
    adapter->failure = MessagesAccessError::noDatabaseChosen();
    // Wrapping the calls in functions lets one loop hold all three tools to the same rule.
    for (auto call : std::vector<std::function<void()>>{[&] { service.conversationsJSON(std::nullopt); },
                                                        [&] { service.searchJSON("x", std::nullopt); },
                                                        [&] { service.readJSON("c", std::nullopt); }}) {
        try {
            call();
            // Records the failure and goes on, so one tool that swallows the error does not hide
            // the others.
            ADD_FAILURE() << "expected an error";
        } catch (const MessagesAccessError& error) {
            // Equality with the adapter's own error means the service neither wraps it nor puts
            // another in its place.
            EXPECT_EQ(error, MessagesAccessError::noDatabaseChosen());
        }
    }
}

} // namespace
} // namespace quorvel
