#include "QuorvelCore/Onboarding/OnboardingSequence.h"

namespace quorvel::OnboardingSequence {

std::optional<CountedStep> countedStep(Step step) {
    switch (step) {
    case Step::grid:
    case Step::grantPass:
        return CountedStep::apps;
    case Step::assistants:
        return CountedStep::assistants;
    case Step::splash:
    case Step::done:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> stepLabel(Step step) {
    const std::optional<CountedStep> counted = countedStep(step);
    if (!counted) {
        return std::nullopt;
    }
    return "Step " + std::to_string(rawValue(*counted)) + " of " + std::to_string(countedStepTotal);
}

std::optional<StepProgress> stepProgress(Step step) {
    const std::optional<CountedStep> counted = countedStep(step);
    if (!counted) {
        return std::nullopt;
    }
    return StepProgress{rawValue(*counted), countedStepTotal};
}

InitialPhase initialPhase(bool isReentry) {
    return isReentry ? InitialPhase::grid : InitialPhase::splash;
}

AfterGrants afterGrantPass(bool isReentry) {
    return isReentry ? AfterGrants::grid : AfterGrants::assistants;
}

WindowFront windowFront(bool duringGrantPass) {
    return duringGrantPass ? WindowFront::aboveOtherApps : WindowFront::amongOtherApps;
}

} // namespace quorvel::OnboardingSequence
