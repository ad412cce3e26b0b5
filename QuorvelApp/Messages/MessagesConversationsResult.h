#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// How many conversations hold a message, and the first of them, most recent first.
struct MessagesConversationsResult {
    std::int64_t total = 0;
    std::vector<MessagesConversation> conversations;

    bool operator==(const MessagesConversationsResult&) const = default;
};

} // namespace quorvel
