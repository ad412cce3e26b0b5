#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// How many messages match a search, and the first of them, newest first.
struct MessagesSearchResult {
    std::int64_t total = 0;
    std::vector<MessageRecord> messages;

    bool operator==(const MessagesSearchResult&) const = default;
};

} // namespace quorvel
