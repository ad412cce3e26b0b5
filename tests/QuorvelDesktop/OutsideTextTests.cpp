/*
 * Pins what OutsideText does to strings before they are displayed. shown drops control and
 * direction characters and replaces broken UTF-8, while title also limits the length. Each table
 * row runs as its own test through one shared comparison; the title rules sit together in a single
 * test.
 */
#include "QuorvelDesktop/Views/OutsideText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TextCase {
    std::string name;
    std::string given;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in TextCase's namespace;
// otherwise a failure prints raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class OutsideTextShown : public ::testing::TestWithParam<TextCase> {};

TEST_P(OutsideTextShown, ControlAndDirectionCharactersGo) {
    EXPECT_EQ(OutsideText::shown(GetParam().given), GetParam().shown);
}

// In Controls, 9 counts eight written characters plus the literal's closing NUL, and "e" is joined
// separately because \x7fe would read as one escape. U+200D must survive, or the family emoji
// falls apart into three.
INSTANTIATE_TEST_SUITE_P(
    Texts, OutsideTextShown,
    ::testing::Values(TextCase{"Plain", "Claude Code", "Claude Code"},
                      TextCase{"Controls", std::string("a\tb\nc\0d\x7f", 9) + "e", "abcde"},
                      TextCase{"C1", "a\u0085b\u009bc", "abc"},
                      TextCase{"Bidi", "\u202Egnp.exe\u202C \u2066x\u2069\u200F\u061C", "gnp.exe x"},
                      TextCase{"IllFormed", "caf\xc3", "caf\uFFFD"},
                      TextCase{"MarkupStaysText", "<b>bold</b> &amp;", "<b>bold</b> &amp;"},
                      TextCase{"Emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok",
                               "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok"}),
    [](const auto& info) { return info.param.name; });

TEST(OutsideTextTitle, TitlesPastAHundredCharactersAreCutWholeCharactersAndAnEllipsis) {
    const std::string hundred(100, 'a');
    EXPECT_EQ(OutsideText::title(hundred), hundred);
    // 101 characters become 99 plus the ellipsis, 100 in total.
    EXPECT_EQ(OutsideText::title(hundred + "b"), std::string(99, 'a') + "\u2026");
    // A character of several code points is never split.
    std::string flags;
    // Each flag is two code points, so counting code points would cut far too early.
    for (int i = 0; i < 120; ++i) {
        flags += "\U0001F1EB\U0001F1F7";
    }
    std::string expected;
    for (int i = 0; i < 99; ++i) {
        expected += "\U0001F1EB\U0001F1F7";
    }
    EXPECT_EQ(OutsideText::title(flags), expected + "\u2026");
    // Cleaning comes first: hidden characters do not count.
    EXPECT_EQ(OutsideText::title(std::string(100, 'a') + "\u202E"), hundred);
}

} // namespace
} // namespace quorvel
