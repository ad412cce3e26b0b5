// Conversations and messages as every messages adapter reports them.
#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// One Messages conversation.
struct MessagesConversation {
    std::string id;
    std::string name;
    std::vector<std::string> participants;
    std::optional<std::string> service;
    std::int64_t messageCount = 0;
    std::optional<Instant> lastMessageAt;

    void encode(JsonWriter& writer) const;
    static MessagesConversation decode(const nlohmann::json& json);
    bool operator==(const MessagesConversation&) const = default;
};

/// One message; `text` is absent when its body could not be read.
struct MessageRecord {
    std::string id;
    std::string conversationID;
    std::string conversationName;
    std::string sender;
    bool fromMe = false;
    std::optional<std::string> text;
    Instant sentAt;

    void encode(JsonWriter& writer) const;
    static MessageRecord decode(const nlohmann::json& json);
    bool operator==(const MessageRecord&) const = default;
};

} // namespace quorvel
