#include "QuorvelApp/Http/HTTPBodyBudget.h"

#include <algorithm>

namespace quorvel {

HTTPBodyBudget::HTTPBodyBudget(std::size_t limit, std::size_t alwaysTaken)
    : limit_(limit)
    , alwaysTaken_(alwaysTaken) {}

bool HTTPBodyBudget::grow(std::size_t& holding, std::size_t wanted) {
    if (wanted <= holding) {
        return true;
    }
    const std::size_t more = wanted - holding;
    if (wanted > alwaysTaken_ && held_ != holding && held_ + more > limit_) {
        return false;
    }
    held_ += more;
    holding = wanted;
    return true;
}

void HTTPBodyBudget::release(std::size_t& holding) {
    held_ -= std::min(holding, held_);
    holding = 0;
}

} // namespace quorvel
