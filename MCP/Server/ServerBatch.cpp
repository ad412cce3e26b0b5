#include "MCP/Server/ServerBatch.h"

#include "MCP/JsonRpc/MessageCodec.h"

#include <utility>

namespace quorvel::mcp {

ServerBatch::ServerBatch(std::size_t count, std::uint64_t delivery, std::size_t limit,
                         std::shared_ptr<Transport> transport)
    : replies_(count)
    , ids_(count)
    , settled_(count, false)
    , remaining_(count)
    , delivery_(delivery)
    , limit_(limit)
    , transport_(std::move(transport))
    , bound_(transport_ ? transport_->batchAnswerBound() : nullptr) {}

ServerBatch::~ServerBatch() {
    if (const std::size_t taken = taken_ + takenForArray_; taken > 0) {
        bound_->released(taken);
    }
}

std::vector<RequestId> ServerBatch::answeredRequests(const Message& message) {
    if (const auto* response = std::get_if<Response>(&message)) {
        return {response->id};
    }
    if (const auto* error = std::get_if<ErrorResponse>(&message); error && error->id) {
        return {*error->id};
    }
    return {};
}

std::optional<OutgoingMessage> ServerBatch::settle(std::size_t index, std::optional<Message> reply,
                                                   std::size_t& own) {
    std::optional<std::string> text;
    std::vector<RequestId> ids;
    if (reply) {
        ids = answeredRequests(*reply);
        text = MessageCodec::encode(std::move(*reply));
        own = text->size();
    }
    std::lock_guard lock(mutex_);
    if (settled_[index]) {
        return std::nullopt;
    }
    settled_[index] = true;
    if (text) {
        const bool fits = held_ + text->size() <= limit_;
        if (fits && bound_ && bound_->holds(text->size())) {
            taken_ += text->size();
        } else if (!fits || bound_) {
            std::optional<RequestId> id = ids.empty() ? std::nullopt : std::optional<RequestId>(ids.front());
            text = MessageCodec::encode(Message(
                ErrorResponse{std::move(id), rawValue(ErrorCode::internalError), tooLarge(), std::nullopt}));
        }
        held_ += text->size();
    }
    replies_[index] = std::move(text);
    ids_[index] = std::move(ids);
    if (--remaining_ > 0) {
        return std::nullopt;
    }
    std::string array = "[";
    std::vector<RequestId> answers;
    for (std::size_t element = 0; element < replies_.size(); ++element) {
        if (replies_[element]) {
            if (array.size() > 1) {
                array.push_back(',');
            }
            array += *replies_[element];
            replies_[element].reset();
            answers.insert(answers.end(), ids_[element].begin(), ids_[element].end());
        }
    }
    takenForArray_ = std::exchange(taken_, 0);
    if (array.size() == 1) {
        return std::nullopt;
    }
    array.push_back(']');
    return OutgoingMessage{std::move(array), std::move(answers), OutgoingMessage::Kind::batch, delivery_, {}};
}

std::string ServerBatch::tooLarge() const {
    return "Internal error: the batch's answers exceed what may be held for it (" + std::to_string(limit_) +
           " bytes at most)";
}

std::optional<std::string> ServerBatch::refusesGrowth(std::size_t grown) {
    std::lock_guard lock(mutex_);
    if (held_ <= limit_ && grown <= limit_ - held_) {
        return std::nullopt;
    }
    return tooLarge();
}

void ServerBatch::sent() {
    std::size_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        taken = std::exchange(takenForArray_, 0);
    }
    if (taken > 0) {
        bound_->released(taken);
    }
}

} // namespace quorvel::mcp
