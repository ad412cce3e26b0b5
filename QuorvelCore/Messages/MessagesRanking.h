#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

namespace quorvel::MessagesRanking {

/// Messages: the later `sentAt` first, equal times by ascending id. For a stable sort.
bool newestFirst(const MessageRecord& a, const MessageRecord& b);

/// Conversations: dated ones before undated ones, the later `lastMessageAt` first; equal times, and two
/// undated conversations, by ascending id. For a stable sort.
bool mostRecentFirst(const MessagesConversation& a, const MessagesConversation& b);

} // namespace quorvel::MessagesRanking
