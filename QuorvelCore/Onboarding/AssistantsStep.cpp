/*
 * Sorts assistants for the setup screens and words their state. Both list functions walk the
 * catalogue instead of their input, which gives a fixed order without sorting. No state is kept
 * between calls.
 */
#include "QuorvelCore/Onboarding/AssistantsStep.h"

#include <algorithm>

namespace quorvel::AssistantsStep {

Partition partition(const std::function<bool(Assistant)>& installed) {
    Partition result;
    for (Assistant assistant : Assistant::allCases()) {
        (installed(assistant) ? result.found : result.missing).push_back(assistant);
    }
    return result;
}

std::string_view cardLine(const AssistantDetail::State& state) {
    using Case = AssistantDetail::State::Case;
    // There is no default, so a compiler can warn when a new state is not handled. notInstalled
    // leaves the switch and shares the final return, which also covers a value outside the
    // enumeration.
    switch (state.kind) {
    case Case::setUp:
        return "set up";
    case Case::connected:
        return "connected";
    case Case::notSetUp:
        return "tap to set up";
    case Case::missing:
        return state.confirming ? "confirm it there" : "set it up again";
    case Case::notUpdated:
    case Case::elsewhere:
        return "set it up again";
    case Case::unreadable:
        return "fix its settings file";
    case Case::addressOff:
        return "local address off";
    case Case::notInstalled:
        break;
    }
    return "not installed";
}

std::vector<Assistant> openable(const std::vector<Assistant>& assistants) {
    std::vector<Assistant> result;
    // Walking the catalogue also drops duplicates: the input B, A, A gives A, B.
    for (Assistant assistant : Assistant::allCases()) {
        if (assistant.opensAsApp() &&
            std::find(assistants.begin(), assistants.end(), assistant) != assistants.end()) {
            result.push_back(assistant);
        }
    }
    return result;
}

} // namespace quorvel::AssistantsStep
