#include "QuorvelCore/Support/AnswerMeter.h"

namespace quorvel::AnswerMeter {
namespace {

thread_local const Grows* current = nullptr;

} // namespace

Stopped::Stopped()
    : Error("Quorvel stopped making this answer: another large answer is being made, and this one would pass "
            "what Quorvel holds for answers. Send the call again in a moment.") {}

void grows(std::size_t bytes) {
    if (current != nullptr && *current && !(*current)(bytes)) {
        throw Stopped();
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
