#include "QuorvelApp/Admission/DescriptorBudget.h"

#include "Platform/System/ResourceLimits.h"

#include <algorithm>

namespace quorvel {

DescriptorBudget DescriptorBudget::forLimit(std::size_t limit) {
    DescriptorBudget budget;
    budget.limit = limit;
    if (limit == 0) {
        budget.places = mostPlaces;
        return budget;
    }
    budget.files = std::clamp<std::size_t>(limit / 4, 64, 1024);
    const std::size_t connections = limit > budget.files ? limit - budget.files : 0;
    // Every road keeps one place at least, even under a limit too small for the files.
    budget.places = std::clamp<std::size_t>(connections / 3, 1, mostPlaces);
    budget.connections =
        std::max<std::size_t>(connections > budget.places ? connections - budget.places : 0, 1);
    return budget;
}

DescriptorBudget DescriptorBudget::current() {
    return forLimit(platform::descriptorLimit());
}

} // namespace quorvel
