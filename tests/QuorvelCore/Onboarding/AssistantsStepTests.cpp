/*
 * Checks the rules behind the assistants step: splitting the catalogue into found and missing,
 * wording a card for each state, choosing which assistants can be opened, and reading a stored
 * setup mark. Both list functions answer in catalogue order, whatever order the caller or the
 * probe suggests.
 */
#include "QuorvelCore/Onboarding/AssistantsStep.h"

#include "QuorvelCore/Assistants/AssistantSetupMark.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

std::vector<Assistant> everyAssistantForStep() {
    return {Assistant::allCases().begin(), Assistant::allCases().end()};
}

TEST(AssistantsStep, PartitionKeepsCatalogueOrderAndAsksOnceEach) {
    std::vector<Assistant> asked;
    // The probe records each call, so the test sees both the answer and how often, and in what
    // order, it was asked. It names zed first, yet claudeCode must lead the found list.
    const AssistantsStep::Partition split = AssistantsStep::partition([&](Assistant assistant) {
        asked.push_back(assistant);
        return assistant == Assistant::zed || assistant == Assistant::claudeCode;
    });
    EXPECT_EQ(asked, everyAssistantForStep());
    EXPECT_EQ(split.found, (std::vector<Assistant>{Assistant::claudeCode, Assistant::zed}));
    std::vector<Assistant> expectedMissing = everyAssistantForStep();
    // Erasing the two found assistants leaves the others in catalogue order, which is what missing
    // must equal.
    std::erase(expectedMissing, Assistant::claudeCode);
    std::erase(expectedMissing, Assistant::zed);
    EXPECT_EQ(split.missing, expectedMissing);

    const AssistantsStep::Partition none = AssistantsStep::partition([](Assistant) { return false; });
    EXPECT_TRUE(none.found.empty());
    EXPECT_EQ(none.missing, everyAssistantForStep());
}

TEST(AssistantsStep, CardLinePerState) {
    using State = AssistantDetail::State;
    EXPECT_EQ(AssistantsStep::cardLine(State::setUp(true)), "set up");
    // The flag inside setUp makes no difference to the card's text.
    EXPECT_EQ(AssistantsStep::cardLine(State::setUp(false)), "set up");
    EXPECT_EQ(AssistantsStep::cardLine(State::connected()), "connected");
    EXPECT_EQ(AssistantsStep::cardLine(State::notSetUp()), "tap to set up");
    EXPECT_EQ(AssistantsStep::cardLine(State::notInstalled()), "not installed");
}

TEST(AssistantsStep, OpenableKeepsAppsInCatalogueOrderOnce) {
    // None of these has an application to open.
    EXPECT_TRUE(AssistantsStep::openable({Assistant::claudeCode, Assistant::cline, Assistant::anythingLLM,
                                          Assistant::geminiCLI, Assistant::copilotCLI})
                    .empty());
    // The input is out of order, repeats both zed and cursor, and includes claudeCode, which has
    // no application; the result is sorted, free of repeats and filtered.
    EXPECT_EQ(AssistantsStep::openable({Assistant::zed, Assistant::claudeCode, Assistant::cursor,
                                        Assistant::zed, Assistant::cursor}),
              (std::vector<Assistant>{Assistant::cursor, Assistant::zed}));
    EXPECT_TRUE(AssistantsStep::openable({}).empty());
}

TEST(AssistantsStep, SetupMarkReadsOnlyItsExactTexts) {
    EXPECT_EQ(assistantSetupMarkFromRawValue("set-up"), AssistantSetupMark::setUp);
    EXPECT_EQ(assistantSetupMarkFromRawValue("copied"), AssistantSetupMark::copied);
    // Near misses in case, trailing space, spelling and length must read as no mark at all.
    for (const char* stored : {"Set-up", "set-up ", "setUp", "COPIED", "copie", ""}) {
        EXPECT_EQ(assistantSetupMarkFromRawValue(stored), std::nullopt) << stored;
    }
}

} // namespace
} // namespace quorvel
