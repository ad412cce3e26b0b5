#include "QuorvelCore/Support/AnswerMeter.h"

namespace quorvel::AnswerMeter {
namespace {

thread_local const Grows* current = nullptr;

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

Scope::Scope(const Grows* meter)
    : previous_(current) {
    current = meter;
}

Scope::~Scope() {
    current = previous_;
}

} // namespace quorvel::AnswerMeter
