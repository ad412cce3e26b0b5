/*
 * Answers the list, search and read requests by passing each to the adapter and encoding its
 * result as JSON text. A requested limit goes through the clamp first, so the adapter sees only
 * values from 1 to 100. Records are moved out of the result into the response object, and the time
 * zone is asked for again at each call.
 */
#include "QuorvelApp/Messages/MessagesService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Messages/MessagesResponses.h"

#include <algorithm>

namespace quorvel {

MessagesService::MessagesService(std::shared_ptr<MessagesAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::int64_t MessagesService::clampLimit(std::optional<std::int64_t> limit) {
    if (!limit) {
        return defaultLimit;
    }
    // An out-of-range number is corrected rather than refused: 0 becomes 1 and 500 becomes 100.
    return std::clamp<std::int64_t>(*limit, 1, maximumLimit);
}

std::string MessagesService::conversationsJSON(std::optional<std::int64_t> limit) {
    MessagesConversationsResult result = adapter_->conversations(clampLimit(limit));
    return ResponseEncoding::encode(
        MessagesConversationsResponse(result.total, std::move(result.conversations)), TimeZone::current());
}

std::string MessagesService::searchJSON(const std::string& query, std::optional<std::int64_t> limit) {
    MessagesSearchResult result = adapter_->search(query, clampLimit(limit));
    return ResponseEncoding::encode(MessagesSearchResponse(query, result.total, std::move(result.messages)),
                                    TimeZone::current());
}

std::string MessagesService::readJSON(const std::string& conversation, std::optional<std::int64_t> limit) {
    MessagesReadResult result = adapter_->messages(conversation, clampLimit(limit));
    return ResponseEncoding::encode(MessagesReadResponse(std::move(result.conversation), result.totalMessages,
                                                         std::move(result.messages)),
                                    TimeZone::current());
}

} // namespace quorvel
