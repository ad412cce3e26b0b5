/*
 * Checks how a consent question is answered, closed and timed out, with a prompter that holds the
 * question and a timer and main queue the test works by hand. ConsentAsker hands the question to
 * the prompter and starts a deadline; the first answer reaches the callback, closes the question
 * and cancels that deadline. A fired deadline does its work through the main queue, so a test must
 * call runAll() after fire() to see the result.
 */
#include "QuorvelApp/OAuth/ConsentAsker.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelApp/Location/ManualWatchdogTimer.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Outcome = ConsentQuestion::Outcome;

/// Keeps what it was shown; the test plays the person.
class HeldPrompter final : public ConsentPrompter {
public:
    void present(const std::shared_ptr<ConsentQuestion>& question) override {
        // This strong reference can keep a question alive after the caller has dropped its own, so
        // tests about lifetime clear the list.
        shown.push_back(question);
        // Counts closings, standing in for a window that goes away when its question is closed.
        question->onClosed([this] { ++hidden; });
    }
    std::vector<std::shared_ptr<ConsentQuestion>> shown;
    int hidden = 0;
};

class ConsentQuestionTest : public ::testing::Test {
protected:
    // Outcomes are collected in answers, so a second answer would show up as a second entry.
    std::shared_ptr<ConsentQuestion> ask() {
        return asker.ask(ConsentRequest{"t", "b", std::nullopt, std::nullopt, "Deny", "Authorize"},
                         [this](Outcome outcome) { answers.push_back(outcome); });
    }

    platform::ManualMainQueue mainQueue;
    std::shared_ptr<HeldPrompter> prompter = std::make_shared<HeldPrompter>();
    std::shared_ptr<ManualWatchdogTimer> timer = std::make_shared<ManualWatchdogTimer>();
    // Built from the three members above, so it must stay below them.
    ConsentAsker asker{prompter, mainQueue, timer};
    std::vector<Outcome> answers;
};

TEST_F(ConsentQuestionTest, OnlyTheAuthorizeButtonAuthorizesAndEveryWayAnswersOnce) {
    struct Case {
        const char* name;
        std::function<void(ConsentQuestion&)> act;
        Outcome answer;
    };
    const Case cases[] = {
        {"authorize", [](ConsentQuestion& q) { q.authorize(); }, Outcome::authorized},
        {"deny", [](ConsentQuestion& q) { q.deny(); }, Outcome::denied},
        {"close", [](ConsentQuestion& q) { q.close(); }, Outcome::denied},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so what the last one recorded is cleared; the timer is not,
        // which is why the newest start is looked up as startedCount() - 1.
        answers.clear();
        prompter->hidden = 0;
        const auto question = ask();
        EXPECT_EQ(timer->delay(timer->startedCount() - 1), 300s);
        c.act(*question);
        // Whatever follows changes nothing.
        question->authorize();
        question->deny();
        question->close();
        // Comparing the whole vector checks both the outcome and that it came once: three more
        // calls were made after the first answer.
        EXPECT_EQ(answers, std::vector<Outcome>{c.answer}) << c.name;
        EXPECT_TRUE(question->closed()) << c.name;
        EXPECT_EQ(prompter->hidden, 1) << c.name;
        EXPECT_TRUE(timer->isCancelled(timer->startedCount() - 1)) << c.name;
    }
}

TEST_F(ConsentQuestionTest, TheDeadlineClosesItAsLapsedNotDenied) {
    const auto question = ask();
    ASSERT_EQ(timer->startedCount(), 1u);
    // Firing posts the lapse rather than delivering it, as the empty answers before runAll() show.
    timer->fire(0);
    EXPECT_TRUE(answers.empty()) << "the deadline runs on the main queue";
    mainQueue.runAll();
    EXPECT_EQ(answers, std::vector<Outcome>{Outcome::lapsed});
    EXPECT_EQ(prompter->hidden, 1);
}

TEST_F(ConsentQuestionTest, AnAnswerBeforeTheDeadlineCancelsIt) {
    const auto question = ask();
    question->authorize();
    EXPECT_TRUE(timer->isCancelled(0));
    // A firing that raced the cancel finds the question answered.
    timer->fire(0);
    // Runs what the late firing may have posted; a second outcome would then appear in answers.
    mainQueue.runAll();
    EXPECT_EQ(answers, std::vector<Outcome>{Outcome::authorized});
}

TEST_F(ConsentQuestionTest, AQuestionGoneBeforeItsDeadlineIsLeftAlone) {
    // The returned pointer is dropped at once and the prompter's copy next, leaving no owner in
    // the test. If the deadline kept the question alive, firing it would record a lapse.
    ask();
    prompter->shown.clear();
    timer->fire(0);
    mainQueue.runAll();
    EXPECT_TRUE(answers.empty());
}

TEST_F(ConsentQuestionTest, TheOwnerMayLetGoInTheAnswer) {
    std::shared_ptr<ConsentQuestion> owned;
    // The callback drops the test's last reference while deny() is still on the stack, so the
    // question must survive until that call has returned.
    owned = asker.ask(ConsentRequest{}, [&owned, this](Outcome outcome) {
        answers.push_back(outcome);
        owned.reset();
    });
    // Without this the prompter would still own the question, and resetting owned would not be the
    // release under test.
    prompter->shown.clear();
    owned->deny();
    EXPECT_EQ(answers, std::vector<Outcome>{Outcome::denied});
    EXPECT_FALSE(owned);
}

} // namespace
} // namespace quorvel
