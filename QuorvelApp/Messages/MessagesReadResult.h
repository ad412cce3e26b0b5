#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// One conversation, its message count, and its newest messages, newest first.
struct MessagesReadResult {
    MessagesConversation conversation;
    std::int64_t totalMessages = 0;
    std::vector<MessageRecord> messages;

    bool operator==(const MessagesReadResult&) const = default;
};

} // namespace quorvel
