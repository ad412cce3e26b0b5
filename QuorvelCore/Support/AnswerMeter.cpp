#include "QuorvelCore/Support/AnswerMeter.h"

namespace quorvel::AnswerMeter {
namespace {

thread_local const Grows* current = nullptr;
thread_local bool currentKeepsWork = false;

} // namespace

Stopped::Stopped(const std::string& sentence)
    : Error(sentence) {}

void grows(std::size_t bytes) {
    if (current == nullptr || !*current) {
        return;
    }
    if (std::optional<std::string> refused = (*current)(bytes)) {
        throw Stopped(*refused);
    }
}

bool keepsWork() {
    return currentKeepsWork;
}

Scope::Scope(const Grows* meter, bool keepsWork)
    : previous_(current)
    , previousKeepsWork_(currentKeepsWork) {
    current = meter;
    currentKeepsWork = keepsWork;
}

Scope::~Scope() {
    current = previous_;
    currentKeepsWork = previousKeepsWork_;
}

} // namespace quorvel::AnswerMeter
