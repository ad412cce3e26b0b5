// The rules of the first run's steps.
#include "QuorvelCore/Onboarding/OnboardingSequence.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace OnboardingSequence;

// One expected row per step. An empty optional means that the call has to return nothing for that
// step, as it does for splash and done.
struct SequenceStepRow {
    Step step;
    std::optional<CountedStep> counted;
    std::optional<std::string> label;
    std::optional<StepProgress> progress;
};

TEST(OnboardingSequence, EachStepHasItsCountedStepLabelAndProgress) {
    const SequenceStepRow rows[] = {
        {Step::splash, std::nullopt, std::nullopt, std::nullopt},
        {Step::grid, CountedStep::apps, "Step 1 of 2", StepProgress{1, 2}},
        {Step::grantPass, CountedStep::apps, "Step 1 of 2", StepProgress{1, 2}},
        {Step::assistants, CountedStep::assistants, "Step 2 of 2", StepProgress{2, 2}},
        {Step::done, std::nullopt, std::nullopt, std::nullopt},
    };
    // This has to stop the test: the loop below indexes `rows` by the size of `allSteps`, so a
    // step added without a row would read past the array.
    ASSERT_EQ(std::size(rows), allSteps.size());
    for (std::size_t i = 0; i < allSteps.size(); ++i) {
        const SequenceStepRow& row = rows[i];
        SCOPED_TRACE(static_cast<int>(row.step));
        // The rows stand in the order of `allSteps`, so the order of the steps is checked too.
        EXPECT_EQ(allSteps[i], row.step);
        EXPECT_EQ(countedStep(row.step), row.counted);
        EXPECT_EQ(stepLabel(row.step), row.label);
        EXPECT_EQ(stepProgress(row.step), row.progress);
    }
}

TEST(OnboardingSequence, CountedStepsAreNumberedFromOne) {
    EXPECT_EQ(rawValue(allCountedSteps[0]), 1);
    EXPECT_EQ(rawValue(allCountedSteps[1]), 2);
    // The total must follow the list: both are 2 here.
    EXPECT_EQ(countedStepTotal, static_cast<std::int64_t>(allCountedSteps.size()));
}

// With true both calls lead to the grid; with false the run starts at the splash and goes on to
// the assistants.
TEST(OnboardingSequence, PhasesAndWindowFrontFollowTheRole) {
    EXPECT_EQ(initialPhase(false), InitialPhase::splash);
    EXPECT_EQ(initialPhase(true), InitialPhase::grid);
    EXPECT_EQ(afterGrantPass(false), AfterGrants::assistants);
    EXPECT_EQ(afterGrantPass(true), AfterGrants::grid);
    EXPECT_EQ(windowFront(true), WindowFront::aboveOtherApps);
    EXPECT_EQ(windowFront(false), WindowFront::amongOtherApps);
}

} // namespace
} // namespace quorvel
