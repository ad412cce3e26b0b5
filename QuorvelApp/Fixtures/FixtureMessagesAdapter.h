#pragma once

#include "QuorvelApp/Messages/MessagesAdapter.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Instant.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The messages adapter of fake runs: the conversations of "messages/conversations.json", fixed at
/// construction.
class FixtureMessagesAdapter final : public MessagesAdapter {
public:
    /// One conversation as the file holds it.
    struct FixtureConversation {
        struct Message {
            std::string id;
            /// Replaced by "me" when `fromMe` is true.
            std::string sender;
            bool fromMe = false;
            /// Absent for a message without readable text.
            std::optional<std::string> text;
            Instant sentAt;

            static Message decode(const nlohmann::json& json);
            bool operator==(const Message&) const = default;
        };

        std::string id;
        std::string name;
        std::vector<std::string> participants;
        std::optional<std::string> service;
        /// In any order.
        std::vector<Message> messages;

        static FixtureConversation decode(const nlohmann::json& json);
        bool operator==(const FixtureConversation&) const = default;
    };

    /// Reads the messages file under `fixtureDirectory`; throws `FixtureError`, also when two conversations
    /// share an id.
    explicit FixtureMessagesAdapter(const std::filesystem::path& fixtureDirectory);

    /// Every conversation of the file counts, those without messages included.
    MessagesConversationsResult conversations(std::int64_t limit) override;
    MessagesSearchResult search(const std::string& query, std::int64_t limit) override;
    /// `noSuchConversation` for an id no conversation has.
    MessagesReadResult messages(const std::string& conversationID, std::int64_t limit) override;

private:
    /// In file order.
    std::vector<MessagesConversation> allConversations_;
    /// Composed conversation id to its messages, in the file's order.
    std::map<std::string, std::vector<MessageRecord>> messagesByConversation_;
};

} // namespace quorvel
