#include "QuorvelCore/Mail/MailBodyIndex.h"

#include "QuorvelCore/Mail/MailCharacters.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Tokens = std::vector<std::string>;

struct TokenCase {
    const char* name;
    std::string text;
    Tokens tokens;
};

void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << c.name;
}

class MailTokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(MailTokenizeTest, CutsAtEveryCharacterThatIsNeitherLetterNorNumber) {
    EXPECT_EQ(MailBodyIndex::tokenize(GetParam().text), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailTokenizeTest,
    ::testing::Values(
        TokenCase{"plainWords", "Hello, World!", {"hello", "world"}}, TokenCase{"emptyText", "", {}},
        TokenCase{"onlyPunctuationAndSpaces", "  ... -- !? \t\r\n", {}},
        TokenCase{"apostropheSplits", "don't stop", {"don", "t", "stop"}},
        TokenCase{"curlyApostropheSplits", "it\u2019s", {"it", "s"}},
        TokenCase{"hyphenSplits", "re-sent e-mail", {"re", "sent", "e", "mail"}},
        TokenCase{"underscoreSplits", "snake_case", {"snake", "case"}},
        TokenCase{"lettersThenDigitsStayTogether", "abc123 4x4 Q3", {"abc123", "4x4", "q3"}},
        TokenCase{"yearIsAToken", "Budget 2024.", {"budget", "2024"}},
        TokenCase{"singleLettersAndDigits", "a b 7", {"a", "b", "7"}},
        TokenCase{"repeatsKept", "the cat the", {"the", "cat", "the"}},
        TokenCase{"lineBreaksSeparate", "one\r\ntwo\nthree", {"one", "two", "three"}},
        TokenCase{"accentedLettersLowerCased", "\u00C9COLE na\u00EFve", {"\u00E9cole", "na\u00EFve"}},
        TokenCase{"combiningMarkJoinsItsLetterAndIsComposed", "cafe\u0301 noir", {"caf\u00E9", "noir"}},
        TokenCase{"combiningMarkAfterNonWordCharacterSeparates", "a \u0301b", {"a", "b"}},
        TokenCase{"greekFinalSigma", "\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}},
        TokenCase{"otherScriptsLetters",
                  "\u6771\u4EAC2024 \u041C\u043E\u0441\u043A\u0432\u0430",
                  {"\u6771\u4EAC2024", "\u043C\u043E\u0441\u043A\u0432\u0430"}},
        TokenCase{"otherDigitsAreNumbers", "\u0663\u0664 \u00BD", {"\u0663\u0664", "\u00BD"}},
        TokenCase{"emojiSeparate", "hi\U0001F44Bthere \U0001F1EB\U0001F1F7abc", {"hi", "there", "abc"}},
        TokenCase{"dashesAndNoBreakSpacesSeparate", "foo\u2014bar a\u00A0b", {"foo", "bar", "a", "b"}},
        TokenCase{"asciiLetterBeforeNonAsciiMark", "x\u0301y", {"x\u0301y"}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Character starts by the plain rule, one whole-text prefix at a time.
std::vector<std::size_t> referenceBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds;
    const std::int64_t count = unicode::characterCount(text);
    for (std::int64_t k = 0; k <= count; ++k) {
        bounds.push_back(unicode::prefixCharacters(text, k).size());
    }
    return bounds;
}

/// The rule stated plainly: lower-case everything, cut the whole text into characters, keep runs of word
/// characters, compose each run.
Tokens referenceTokens(std::string_view text) {
    const std::string lowered = unicode::lowercased(text);
    const std::vector<std::size_t> bounds = referenceBoundaries(lowered);
    Tokens tokens;
    std::string current;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string_view character =
            std::string_view(lowered).substr(bounds[k], bounds[k + 1] - bounds[k]);
        if (MailCharacters::isWordCharacter(character)) {
            current += character;
        } else if (!current.empty()) {
            tokens.push_back(unicode::composed(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        tokens.push_back(unicode::composed(current));
    }
    return tokens;
}

TEST(MailBodyIndexTest, MixedTextTokenizesLikeTheWholeTextCutIntoCharacters) {
    // Pieces that stress the cuts around non-ASCII text: combining marks, a prepended mark (U+0600), a
    // joiner, emoji, flags, CR LF, Hangul jamo, digits of other scripts.
    const std::vector<std::string> pieces = {
        "a",      "Z",      "7",      " ",      "-",      "'",          "\r",         "\n",
        "\r\n",   "\u0301", "\u0308", "\u0600", "\u200D", "\U0001F44B", "\U0001F3FD", "\U0001F1EB",
        "\u00C9", "\u00DF", "\u0130", "\u03A3", "\u1100", "\u1161",     "\u0663",     "\u00A0",
        "\u2014", "\u6771", "\uFE0F", "\u20E3", "_",      "x"};
    std::mt19937 random(20260314);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        ASSERT_EQ(MailBodyIndex::tokenize(text), referenceTokens(text)) << text;
        ASSERT_EQ(MailCharacters::boundaries(text), referenceBoundaries(text)) << text;
    }
}

TEST(MailBodyIndexTest, TokensOfCanonicallyEquivalentSpellingsAreEqual) {
    EXPECT_EQ(MailBodyIndex::tokenize("Cafe\u0301"), MailBodyIndex::tokenize("caf\u00E9"));
    EXPECT_NE(MailBodyIndex::tokenize("cafe"), MailBodyIndex::tokenize("caf\u00E9"));
}

class MailBodySearchTest : public ::testing::Test {
protected:
    MailBodyIndex index{{
        {"m0", "Quarterly budget for 2024 attached."},
        {"m1", "The budgets are late"},
        {"m2", "2024 was a year; BUDGET review follows"},
        {"m3", "Meet at the caf\u00E9 at noon"},
        {"m4", "Meet at the cafe at noon"},
        {"m5", "budget"},
    }};
};

TEST_F(MailBodySearchTest, EveryQueryTokenMustOccurAsAWholeTokenInAnyOrderAndCase) {
    EXPECT_EQ(index.search("budget 2024"), (Tokens{"m0", "m2"}));
    EXPECT_EQ(index.search("2024 BUDGET"), (Tokens{"m0", "m2"}));
}

TEST_F(MailBodySearchTest, AWordInsideALongerWordDoesNotMatch) {
    EXPECT_EQ(index.search("budgets"), (Tokens{"m1"}));
    EXPECT_EQ(index.search("budge"), Tokens{});
}

TEST_F(MailBodySearchTest, RepeatedQueryTokensCountOnce) {
    EXPECT_EQ(index.search("budget budget"), index.search("budget"));
    EXPECT_EQ(index.search("budget"), (Tokens{"m0", "m2", "m5"}));
}

TEST_F(MailBodySearchTest, CanonicalEquivalenceCountsButAccentsAreKept) {
    EXPECT_EQ(index.search("cafe\u0301"), (Tokens{"m3"}));
    EXPECT_EQ(index.search("CAF\u00C9"), (Tokens{"m3"}));
    EXPECT_EQ(index.search("cafe"), (Tokens{"m4"}));
}

TEST_F(MailBodySearchTest, QueriesWithoutTokensOrWithAnUnknownTokenFindNothing) {
    for (const char* query : {"", "   ", "?!.,", "budget zebra", "zebra"}) {
        EXPECT_EQ(index.search(query), Tokens{}) << query;
    }
}

TEST(MailBodyIndexTest, AnEmptyIndexFindsNothing) {
    MailBodyIndex empty(std::vector<MailBodyIndex::Document>{});
    EXPECT_EQ(empty.indexedCount(), 0);
    EXPECT_EQ(empty.search("anything"), Tokens{});
    EXPECT_EQ(MailBodyIndex().search("anything"), Tokens{});
}

TEST(MailBodyIndexTest, ManyDistinctTokensSurviveTableGrowth) {
    std::vector<std::string> texts;
    std::vector<MailBodyIndex::Document> documents;
    for (int n = 0; n < 3000; ++n) {
        texts.push_back("word" + std::to_string(n) + " common");
    }
    std::vector<std::string> ids;
    for (int n = 0; n < 3000; ++n) {
        ids.push_back("id" + std::to_string(n));
    }
    for (int n = 0; n < 3000; ++n) {
        documents.push_back({ids[n], texts[n]});
    }
    MailBodyIndex index(documents);
    EXPECT_EQ(index.tokenCount(), 3001);
    for (int n : {0, 1, 777, 2999}) {
        EXPECT_EQ(index.search("Word" + std::to_string(n)), Tokens{"id" + std::to_string(n)});
    }
    EXPECT_EQ(index.search("common").size(), 3000u);
}

TEST(MailBodyIndexTest, ResultsComeInDocumentOrder) {
    MailBodyIndex index({{"z", "alpha beta"}, {"a", "beta"}, {"m", "beta alpha"}});
    EXPECT_EQ(index.search("beta"), (Tokens{"z", "a", "m"}));
    EXPECT_EQ(index.matchingDocuments("alpha"), (std::vector<std::uint32_t>{0, 2}));
}

} // namespace
} // namespace quorvel
