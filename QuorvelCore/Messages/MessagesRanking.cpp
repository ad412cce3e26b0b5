#include "QuorvelCore/Messages/MessagesRanking.h"

#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel::MessagesRanking {

bool newestFirst(const MessageRecord& a, const MessageRecord& b) {
    if (a.sentAt != b.sentAt) {
        return a.sentAt > b.sentAt;
    }
    return unicode::compareText(a.id, b.id) < 0;
}

bool mostRecentFirst(const MessagesConversation& a, const MessagesConversation& b) {
    if (a.lastMessageAt && b.lastMessageAt && *a.lastMessageAt != *b.lastMessageAt) {
        return *a.lastMessageAt > *b.lastMessageAt;
    }
    if (a.lastMessageAt.has_value() != b.lastMessageAt.has_value()) {
        return a.lastMessageAt.has_value();
    }
    return unicode::compareText(a.id, b.id) < 0;
}

} // namespace quorvel::MessagesRanking
