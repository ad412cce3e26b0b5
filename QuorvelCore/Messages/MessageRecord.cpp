#include "QuorvelCore/Messages/MessageRecord.h"

#include <nlohmann/json.hpp>

namespace quorvel {

void MessagesConversation::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("id", id);
    w.field("lastMessageAt", lastMessageAt);
    w.field("messageCount", messageCount);
    w.field("name", name);
    w.field("participants", participants);
    w.field("service", service);
    w.endObject();
}

MessagesConversation MessagesConversation::decode(const nlohmann::json& json) {
    JsonReader r(json, "MessagesConversation");
    return MessagesConversation{r.string("id"),
                                r.string("name"),
                                r.strings("participants"),
                                r.optionalString("service"),
                                r.integer("messageCount"),
                                r.optionalInstant("lastMessageAt")};
}

void MessageRecord::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("conversationID", conversationID);
    w.field("conversationName", conversationName);
    w.field("fromMe", fromMe);
    w.field("id", id);
    w.field("sender", sender);
    w.field("sentAt", sentAt);
    w.field("text", text);
    w.endObject();
}

MessageRecord MessageRecord::decode(const nlohmann::json& json) {
    JsonReader r(json, "MessageRecord");
    return MessageRecord{r.string("id"),     r.string("conversationID"), r.string("conversationName"),
                         r.string("sender"), r.boolean("fromMe"),        r.optionalString("text"),
                         r.instant("sentAt")};
}

} // namespace quorvel
