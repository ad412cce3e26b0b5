/*
 * Tests the accounting that asks permission before an answer takes up memory. A Scope installs a
 * callback; copies(n) asks it at once for the copy and the text to be made from it, and later
 * calls to grows use up that advance before asking for more. RecordingMeter stands in for the
 * callback and notes the size of each request, so the tests can check what was asked and in which
 * order.
 */
#include "QuorvelCore/Support/AnswerMeter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

/// A meter that records what it was asked for and refuses past `room` in all.
struct RecordingMeter {
    // By default there is practically no limit; a test lowers it to provoke a refusal.
    std::size_t room = SIZE_MAX;
    std::vector<std::size_t> asked;
    std::size_t given = 0;
    // An empty optional grants the request, and a string refuses it with a reason. The lambda
    // captures this, so a meter must stay where it is: a copy would still write to the original.
    AnswerMeter::Grows grows = [this](std::size_t bytes) -> std::optional<std::string> {
        asked.push_back(bytes);
        // Subtracting avoids the overflow that given + bytes could cause. It cannot wrap, because
        // given only grows after this check and so stays within room.
        if (bytes > room - given) {
            return "no room";
        }
        given += bytes;
        return std::nullopt;
    };
};

constexpr std::size_t framing = AnswerMeter::copyFraming;

TEST(AnswerMeter, ACopyAsksForItselfAndItsTextAtOnceAndTheTextDrawsOnThatFirst) {
    struct Case {
        const char* name;
        std::size_t copy;
        std::vector<std::size_t> textGrowths;
        std::vector<std::size_t> asked;
    };
    // A copy of 1000 asks for 1000 for itself and 1000 + framing for its text. Growths of 500 and
    // 600 + framing exceed that text share by 100, so only 100 more is asked.
    const std::vector<Case> cases = {
        {"a text within what was asked asks nothing more", 1000, {600, 400 + framing}, {2000 + framing}},
        {"past it, only the part past it is asked", 1000, {1000 + framing, 50}, {2000 + framing, 50}},
        {"one growth crossing it asks for its rest", 1000, {500, 600 + framing}, {2000 + framing, 100}},
        {"a copy whose text never comes is asked for once", 10, {}, {20 + framing}},
    };
    for (const Case& c : cases) {
        RecordingMeter meter;
        const AnswerMeter::Scope scope(&meter.grows);
        AnswerMeter::copies(c.copy);
        for (std::size_t growth : c.textGrowths) {
            AnswerMeter::grows(growth);
        }
        EXPECT_EQ(meter.asked, c.asked) << c.name;
    }
}

// The request of 2000 + framing exceeds the room of 1500, so copies throws. No advance may remain
// after that, which is why the following 100 is asked for in full.
TEST(AnswerMeter, ACopyRefusedIsAskedBeforeAnythingIsCopiedAndLeavesNothingToDrawOn) {
    RecordingMeter meter;
    meter.room = 1500;
    const AnswerMeter::Scope scope(&meter.grows);
    EXPECT_THROW(AnswerMeter::copies(1000), AnswerMeter::Stopped);
    AnswerMeter::grows(100);
    EXPECT_EQ(meter.asked, (std::vector<std::size_t>{2000 + framing, 100}));
}

TEST(AnswerMeter, WhatWasAskedAheadBelongsToItsScopeAlone) {
    RecordingMeter outer;
    RecordingMeter inner;
    {
        const AnswerMeter::Scope outerScope(&outer.grows);
        AnswerMeter::copies(1000);
        {
            // Another answer made on the same thread draws nothing of the outer one's.
            const AnswerMeter::Scope innerScope(&inner.grows);
            AnswerMeter::grows(300);
        }
        // The inner scope has ended and the outer advance is untouched, so this growth uses it up
        // exactly and asks for nothing.
        AnswerMeter::grows(1000 + framing);
    }
    {
        // A later answer under the same meter starts with nothing asked ahead.
        const AnswerMeter::Scope again(&outer.grows);
        AnswerMeter::grows(10);
    }
    EXPECT_EQ(inner.asked, (std::vector<std::size_t>{300}));
    EXPECT_EQ(outer.asked, (std::vector<std::size_t>{2000 + framing, 10}));
    // Without a meter nothing is asked.
    AnswerMeter::copies(1000);
    AnswerMeter::grows(1000);
}

} // namespace
} // namespace quorvel
