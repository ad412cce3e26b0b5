#include "QuorvelCore/Support/AnswerMeter.h"

#include <algorithm>
#include <cstdint>

namespace quorvel::AnswerMeter {
namespace {

/// The innermost scope on this thread.
thread_local Scope* current = nullptr;

void ask(const Grows& meter, std::size_t bytes) {
    if (std::optional<std::string> refused = meter(bytes)) {
        throw Stopped(*refused);
    }
}

} // namespace

Stopped::Stopped(const std::string& sentence)
    : Error(sentence) {}

void grows(std::size_t bytes) {
    Scope* const scope = current;
    if (scope == nullptr || scope->meter_ == nullptr || !*scope->meter_) {
        return; // this thread makes no answer under a meter
    }
    const std::size_t drawn = std::min(scope->askedAhead_, bytes);
    scope->askedAhead_ -= drawn;
    if (bytes > drawn) {
        ask(*scope->meter_, bytes - drawn);
    }
}

void copies(std::size_t bytes) {
    Scope* const scope = current;
    if (scope == nullptr || scope->meter_ == nullptr || !*scope->meter_) {
        return; // this thread makes no answer under a meter
    }
    const std::size_t text = bytes > SIZE_MAX - copyFraming ? SIZE_MAX : bytes + copyFraming;
    ask(*scope->meter_, bytes > SIZE_MAX - text ? SIZE_MAX : bytes + text);
    scope->askedAhead_ += text;
}

bool keepsWork() {
    return current != nullptr && current->keepsWork_;
}

Scope::Scope(const Grows* meter, bool keepsWork)
    : meter_(meter)
    , keepsWork_(keepsWork)
    , outer_(current) {
    current = this;
}

Scope::~Scope() {
    current = outer_;
}

} // namespace quorvel::AnswerMeter
