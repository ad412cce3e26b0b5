#include "QuorvelApp/Admission/DescriptorBudget.h"

#include "Platform/System/ResourceLimits.h"

#include <algorithm>

namespace quorvel {

std::size_t DescriptorBudget::keptAsideFor(std::size_t connections) {
    return std::clamp<std::size_t>(connections / 16, 1, 64);
}

DescriptorBudget DescriptorBudget::forLimit(std::size_t limit) {
    DescriptorBudget budget;
    budget.limit = limit;
    budget.accepting = 4;
    if (limit == 0) {
        budget.places = mostPlaces;
        budget.heads = mostHeads;
        budget.beside = mostHeads;
        budget.awaiting = mostHeads;
        budget.lingering = mostLingering;
        budget.keptAside = keptAsideFor(0);
        return budget;
    }
    budget.files = std::max<std::size_t>(limit / 4, 64);
    const std::size_t rest = limit > budget.files ? limit - budget.files : 0;
    // Every part keeps one place at least, even under a limit too small for the files.
    const std::size_t door = std::max<std::size_t>(rest / 3, 5);
    budget.places = std::clamp<std::size_t>(door * 3 / 8, 1, mostPlaces);
    budget.heads = std::clamp<std::size_t>(door / 4, 1, mostHeads);
    budget.beside = std::clamp<std::size_t>(door / 8, 1, budget.heads);
    budget.awaiting = std::clamp<std::size_t>(door / 8, 1, budget.heads);
    budget.lingering = std::clamp<std::size_t>(door / 8, 1, mostLingering);
    // The socket takes the rest, the door's part that its bounds leave among it: as many connections as fit
    // beside the newcomers kept aside for them.
    const std::size_t taken = budget.accepting + budget.door();
    const std::size_t socket = rest > taken ? rest - taken : 0;
    std::size_t connections = socket - std::min(socket, keptAsideFor(socket * 16 / 17));
    while (connections > 1 && connections + keptAsideFor(connections) > socket) {
        --connections;
    }
    budget.connections = std::max<std::size_t>(connections, 1);
    budget.keptAside = keptAsideFor(budget.connections);
    return budget;
}

DescriptorBudget DescriptorBudget::current() {
    return forLimit(platform::descriptorLimit());
}

} // namespace quorvel
