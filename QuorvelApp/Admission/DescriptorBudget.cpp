#include "QuorvelApp/Admission/DescriptorBudget.h"

#include "Platform/System/ResourceLimits.h"

#include <algorithm>

namespace quorvel {

DescriptorBudget DescriptorBudget::forLimit(std::size_t limit) {
    DescriptorBudget budget;
    budget.limit = limit;
    if (limit == 0) {
        budget.places = mostPlaces;
        budget.heads = mostHeads;
        return budget;
    }
    budget.files = std::clamp<std::size_t>(limit / 4, 64, 1024);
    const std::size_t connections = limit > budget.files ? limit - budget.files : 0;
    // Every road keeps one place at least, even under a limit too small for the files.
    const std::size_t door = std::max<std::size_t>(connections / 3, 2);
    budget.places = std::clamp<std::size_t>(door / 2, 1, mostPlaces);
    budget.heads = std::clamp<std::size_t>(door - budget.places, 1, mostHeads);
    const std::size_t held = budget.places + budget.heads;
    budget.connections = std::max<std::size_t>(connections > held ? connections - held : 0, 1);
    return budget;
}

DescriptorBudget DescriptorBudget::current() {
    return forLimit(platform::descriptorLimit());
}

} // namespace quorvel
