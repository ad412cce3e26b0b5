// The answers of the messages tools.
#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

namespace quorvel {

/// The answer of `messages_conversations`.
struct MessagesConversationsResponse {
    std::int64_t totalConversations = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::vector<MessagesConversation> conversations;

    MessagesConversationsResponse(std::int64_t totalConversations,
                                  std::vector<MessagesConversation> conversations);
    void encode(JsonWriter& writer) const;
    static MessagesConversationsResponse decode(const nlohmann::json& json);
    bool operator==(const MessagesConversationsResponse&) const = default;
};

/// The answer of `messages_search`.
struct MessagesSearchResponse {
    std::string query;
    std::int64_t totalMatches = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::vector<MessageRecord> messages;

    MessagesSearchResponse(std::string query, std::int64_t totalMatches, std::vector<MessageRecord> messages);
    void encode(JsonWriter& writer) const;
    static MessagesSearchResponse decode(const nlohmann::json& json);
    bool operator==(const MessagesSearchResponse&) const = default;
};

/// The answer of `messages_read`; messages without text stay in the list and are counted in
/// `unreadableCount`.
struct MessagesReadResponse {
    MessagesConversation conversation;
    std::int64_t totalMessages = 0;
    std::int64_t count = 0;
    bool truncated = false;
    std::int64_t unreadableCount = 0;
    std::vector<MessageRecord> messages;

    MessagesReadResponse(MessagesConversation conversation, std::int64_t totalMessages,
                         std::vector<MessageRecord> messages);
    void encode(JsonWriter& writer) const;
    static MessagesReadResponse decode(const nlohmann::json& json);
    bool operator==(const MessagesReadResponse&) const = default;
};

} // namespace quorvel
