#include "QuorvelCore/Support/AnswerMeter.h"

#include <algorithm>
#include <cstdint>

namespace quorvel::AnswerMeter {
namespace {

thread_local const Grows* current = nullptr;
thread_local bool currentKeepsWork = false;
/// What `copies` asked for ahead of the text that will hold it again, not drawn on yet.
thread_local std::size_t askedAhead = 0;

} // namespace

Stopped::Stopped(const std::string& sentence)
    : Error(sentence) {}

namespace {

void ask(std::size_t bytes) {
    if (std::optional<std::string> refused = (*current)(bytes)) {
        throw Stopped(*refused);
    }
}

} // namespace

void grows(std::size_t bytes) {
    if (current == nullptr || !*current) {
        return;
    }
    const std::size_t drawn = std::min(askedAhead, bytes);
    askedAhead -= drawn;
    if (bytes > drawn) {
        ask(bytes - drawn);
    }
}

void copies(std::size_t bytes) {
    if (current == nullptr || !*current) {
        return;
    }
    const std::size_t text = bytes > SIZE_MAX - copyFraming ? SIZE_MAX : bytes + copyFraming;
    ask(bytes > SIZE_MAX - text ? SIZE_MAX : bytes + text);
    askedAhead += text;
}

bool keepsWork() {
    return currentKeepsWork;
}

Scope::Scope(const Grows* meter, bool keepsWork)
    : previous_(current)
    , previousKeepsWork_(currentKeepsWork)
    , previousAhead_(askedAhead) {
    current = meter;
    currentKeepsWork = keepsWork;
    askedAhead = 0;
}

Scope::~Scope() {
    current = previous_;
    currentKeepsWork = previousKeepsWork_;
    askedAhead = previousAhead_;
}

} // namespace quorvel::AnswerMeter
