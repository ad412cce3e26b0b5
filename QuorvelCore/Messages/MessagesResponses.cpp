#include "QuorvelCore/Messages/MessagesResponses.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quorvel {

MessagesConversationsResponse::MessagesConversationsResponse(std::int64_t totalConversations,
                                                             std::vector<MessagesConversation> conversations)
    : totalConversations(totalConversations)
    , count(static_cast<std::int64_t>(conversations.size()))
    , truncated(count < totalConversations)
    , conversations(std::move(conversations)) {}

void MessagesConversationsResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("conversations", conversations);
    w.field("count", count);
    w.field("totalConversations", totalConversations);
    w.field("truncated", truncated);
    w.endObject();
}

MessagesConversationsResponse MessagesConversationsResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MessagesConversationsResponse");
    MessagesConversationsResponse response(r.integer("totalConversations"),
                                           r.records<MessagesConversation>("conversations"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    return response;
}

MessagesSearchResponse::MessagesSearchResponse(std::string query, std::int64_t totalMatches,
                                               std::vector<MessageRecord> messages)
    : query(std::move(query))
    , totalMatches(totalMatches)
    , count(static_cast<std::int64_t>(messages.size()))
    , truncated(count < totalMatches)
    , messages(std::move(messages)) {}

void MessagesSearchResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("messages", messages);
    w.field("query", query);
    w.field("totalMatches", totalMatches);
    w.field("truncated", truncated);
    w.endObject();
}

MessagesSearchResponse MessagesSearchResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MessagesSearchResponse");
    MessagesSearchResponse response(r.string("query"), r.integer("totalMatches"),
                                    r.records<MessageRecord>("messages"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    return response;
}

MessagesReadResponse::MessagesReadResponse(MessagesConversation conversation, std::int64_t totalMessages,
                                           std::vector<MessageRecord> messages)
    : conversation(std::move(conversation))
    , totalMessages(totalMessages)
    , count(static_cast<std::int64_t>(messages.size()))
    , truncated(count < totalMessages)
    , unreadableCount(
          std::count_if(messages.begin(), messages.end(), [](const MessageRecord& m) { return !m.text; }))
    , messages(std::move(messages)) {}

void MessagesReadResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("conversation", conversation);
    w.field("count", count);
    w.field("messages", messages);
    w.field("totalMessages", totalMessages);
    w.field("truncated", truncated);
    w.field("unreadableCount", unreadableCount);
    w.endObject();
}

MessagesReadResponse MessagesReadResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "MessagesReadResponse");
    MessagesReadResponse response(r.record<MessagesConversation>("conversation"), r.integer("totalMessages"),
                                  r.records<MessageRecord>("messages"));
    response.count = r.integer("count");
    response.truncated = r.boolean("truncated");
    response.unreadableCount = r.integer("unreadableCount");
    return response;
}

} // namespace quorvel
