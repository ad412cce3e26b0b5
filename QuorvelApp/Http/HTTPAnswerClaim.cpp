#include "QuorvelApp/Http/HTTPAnswerClaim.h"

#include "MCP/Http/HttpHeaders.h"
#include "MCP/JsonRpc/ErrorCode.h"
#include "MCP/JsonRpc/ErrorResponse.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"

namespace quorvel {

HTTPAnswerClaim::HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs)
    : held_(std::move(held))
    , costs_(std::move(costs)) {}

const std::string& HTTPAnswerClaim::busySentence() {
    static const std::string sentence = "Quorvel is busy with other large answers, so this call was not run. "
                                        "Send it again in a second.";
    return sentence;
}

std::optional<mcp::HttpResponse> HTTPAnswerClaim::admit(const mcp::DecodedText& body,
                                                        const std::optional<std::string>& sessionId) {
    std::vector<mcp::RequestId> ids;
    std::size_t expected = 0;
    for (const mcp::DecodedMessage& message : body.messages) {
        if (const auto* request = std::get_if<mcp::Request>(&message)) {
            ids.push_back(request->id);
            expected += costs_->expected(CallKind::of(*request));
        }
    }
    if (ids.empty() || held_.claim(expected)) {
        return std::nullopt;
    }
    refused_ = true;
    std::vector<mcp::Message> refusals;
    for (const mcp::RequestId& id : ids) {
        refusals.emplace_back(mcp::ErrorResponse{id, mcp::rawValue(mcp::ErrorCode::internalError),
                                                 "Internal error: " + busySentence(), std::nullopt});
    }
    std::string text;
    if (body.batch) {
        text = "[";
        for (mcp::Message& refusal : refusals) {
            text += (text.size() > 1 ? "," : "") + mcp::MessageCodec::encode(std::move(refusal));
        }
        text += "]";
    } else {
        text = mcp::MessageCodec::encode(std::move(refusals.front()));
    }
    mcp::HttpResponse refused = mcp::HttpResponse::json(std::move(text), 503);
    refused.headers.set("Retry-After", "1");
    if (sessionId) {
        refused.headers.set(mcp::HttpHeaderName::sessionId, *sessionId);
    }
    return refused;
}

void HTTPAnswerClaim::answered(std::size_t bytes) {
    if (answered_) {
        return;
    }
    answered_ = true;
    // Its calls' kinds were taught by each call's own answer, as the server made it. The answer exists now:
    // what is held is its bytes, whatever was expected.
    if (bytes > held_.amount()) {
        held_.add(bytes - held_.amount());
    } else {
        held_.giveBack(held_.amount() - bytes);
    }
}

void HTTPAnswerClaim::streamed(std::size_t bytes) {
    held_.add(bytes);
}

void HTTPAnswerClaim::written(std::size_t bytes) {
    held_.giveBack(bytes);
}

} // namespace quorvel
