#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// The rules of the first run's steps, apart from any window or model: which numbered step a screen belongs
/// to, the step label and progress the headers show, where a flow starts, where it goes after a permission
/// pass, and whether the hosting window stands above other applications.
namespace OnboardingSequence {

/// The screens of the first run, in order.
enum class Step : std::uint8_t { splash, grid, grantPass, assistants, done };
inline constexpr std::array<Step, 5> allSteps{Step::splash, Step::grid, Step::grantPass, Step::assistants,
                                              Step::done};

/// The numbered steps; the raw value is the step's number.
enum class CountedStep : std::uint8_t { apps = 1, assistants = 2 };
inline constexpr std::array<CountedStep, 2> allCountedSteps{CountedStep::apps, CountedStep::assistants};

constexpr std::int64_t rawValue(CountedStep step) {
    return static_cast<std::int64_t>(step);
}

/// The number of the current step and the number of steps.
struct StepProgress {
    std::int64_t index = 0;
    std::int64_t total = 0;
    bool operator==(const StepProgress&) const = default;
};

enum class InitialPhase : std::uint8_t { splash, grid };
enum class AfterGrants : std::uint8_t { assistants, grid };
enum class WindowFront : std::uint8_t { aboveOtherApps, amongOtherApps };

inline constexpr std::int64_t countedStepTotal = 2;

/// The counted step `step` belongs to; none for the welcome and done screens.
std::optional<CountedStep> countedStep(Step step);
/// "Step N of 2"; none where `countedStep` gives none.
std::optional<std::string> stepLabel(Step step);
std::optional<StepProgress> stepProgress(Step step);

/// A first run starts on the welcome screen; the re-entry flow on the app grid.
InitialPhase initialPhase(bool isReentry);
/// The first run moves on to the assistants after its permission pass; the re-entry flow returns to the grid.
AfterGrants afterGrantPass(bool isReentry);
/// Above other applications during a permission pass, among them at every other time.
WindowFront windowFront(bool duringGrantPass);

} // namespace OnboardingSequence
} // namespace quorvel
