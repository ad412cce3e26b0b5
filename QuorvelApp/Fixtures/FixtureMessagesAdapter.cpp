/*
 * Answers message requests from conversations loaded at construction and held in two forms: a list
 * of summaries in file order and a map from composed id to messages. The constructor adds to both
 * in the same loop turn, so `at` with a listed conversation's composed id finds its entry.
 * Requests sort a copy stably and then cut it to the limit, so totals count everything found and
 * ties keep file order.
 */
#include "QuorvelApp/Fixtures/FixtureMessagesAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Messages/MessageTextMatcher.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "QuorvelCore/Messages/MessagesRanking.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr const char* fromMeSender = "me";

/// The first `limit` items (none for a limit below 1).
template <typename T> std::vector<T> firstItems(std::vector<T> items, std::int64_t limit) {
    // A negative limit becomes 0 here; cast directly, it would turn into a huge count and keep
    // everything.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (items.size() > kept) {
        // This only ever shrinks the vector, but `resize` still requires `T` to be default
        // constructible.
        items.resize(kept);
    }
    return items;
}

} // namespace

FixtureMessagesAdapter::FixtureConversation::Message
FixtureMessagesAdapter::FixtureConversation::Message::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureConversation.Message");
    return Message{r.string("id"), r.string("sender"), r.boolean("fromMe"), r.optionalString("text"),
                   r.instant("sentAt")};
}

FixtureMessagesAdapter::FixtureConversation
FixtureMessagesAdapter::FixtureConversation::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureConversation");
    return FixtureConversation{r.string("id"), r.string("name"), r.strings("participants"),
                               r.optionalString("service"), r.records<Message>("messages")};
}

FixtureMessagesAdapter::FixtureMessagesAdapter(const std::filesystem::path& fixtureDirectory) {
    const char* folder = "messages";
    const char* file = "conversations.json";
    for (const FixtureConversation& conversation :
         loadFixture<std::vector<FixtureConversation>>(fixtureDirectory, folder, file)) {
        std::vector<MessageRecord> records;
        records.reserve(conversation.messages.size());
        std::optional<Instant> lastMessageAt;
        for (const FixtureConversation::Message& message : conversation.messages) {
            records.push_back(MessageRecord{message.id, conversation.id, conversation.name,
                                            message.fromMe ? fromMeSender : message.sender, message.fromMe,
                                            message.text, message.sentAt});
            // Messages may come in any order, so the latest time is tracked: 10:00, 12:00, 11:00
            // gives 12:00. A conversation without messages leaves it absent.
            if (!lastMessageAt || message.sentAt > *lastMessageAt) {
                lastMessageAt = message.sentAt;
            }
        }
        // Keyed by the composed id, so two ids that differ as written but compose to the same text
        // count as duplicates. `try_emplace` keeps the first entry and reports the clash through
        // `added`.
        const auto [slot, added] =
            messagesByConversation_.try_emplace(unicode::composed(conversation.id), std::move(records));
        if (!added) {
            // Loading has already succeeded, so the path is rebuilt with `fixtureFile`, as
            // `loadFixture` does for its own errors.
            throw FixtureError::unreadable(fixtureFile(fixtureDirectory, folder, file).string(),
                                           "two conversations have the id \"" + conversation.id + "\"");
        }
        // Reached only once the map entry exists. The count is taken from `conversation`, since
        // `records` has been moved into the map.
        allConversations_.push_back(MessagesConversation{
            conversation.id, conversation.name, conversation.participants, conversation.service,
            static_cast<std::int64_t>(conversation.messages.size()), lastMessageAt});
    }
}

MessagesConversationsResult FixtureMessagesAdapter::conversations(std::int64_t limit) {
    // Sorting a copy leaves the member in file order, which `search` walks and ties fall back on.
    std::vector<MessagesConversation> sorted = allConversations_;
    std::stable_sort(sorted.begin(), sorted.end(), MessagesRanking::mostRecentFirst);
    return MessagesConversationsResult{static_cast<std::int64_t>(allConversations_.size()),
                                       firstItems(std::move(sorted), limit)};
}

MessagesSearchResult FixtureMessagesAdapter::search(const std::string& query, std::int64_t limit) {
    const MessageTextMatcher matcher(query);
    std::vector<MessageRecord> found;
    for (const MessagesConversation& conversation : allConversations_) {
        for (const MessageRecord& message : messagesByConversation_.at(unicode::composed(conversation.id))) {
            if (matcher.matches(message)) {
                found.push_back(message);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), MessagesRanking::newestFirst);
    // Counted before `found` is moved and cut: five matches with a limit of 2 give a total of 5
    // and two messages.
    const auto total = static_cast<std::int64_t>(found.size());
    return MessagesSearchResult{total, firstItems(std::move(found), limit)};
}

MessagesReadResult FixtureMessagesAdapter::messages(const std::string& conversationID, std::int64_t limit) {
    for (const MessagesConversation& conversation : allConversations_) {
        if (!FixtureText::same(conversation.id, conversationID)) {
            continue;
        }
        // Looked up by the stored conversation's id, not the caller's, as that is the id the entry
        // was filed under.
        std::vector<MessageRecord> sorted = messagesByConversation_.at(unicode::composed(conversation.id));
        std::stable_sort(sorted.begin(), sorted.end(), MessagesRanking::newestFirst);
        const auto total = static_cast<std::int64_t>(sorted.size());
        return MessagesReadResult{conversation, total, firstItems(std::move(sorted), limit)};
    }
    throw MessagesAccessError::noSuchConversation(conversationID);
}

} // namespace quorvel
