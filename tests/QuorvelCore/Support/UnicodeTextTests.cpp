#include "QuorvelCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

namespace quorvel::unicode {
namespace {

const std::string eAcuteComposed = "\xC3\xA9";    // é as one scalar
const std::string eAcuteDecomposed = "e\xCC\x81"; // e + combining acute
const std::string flagFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string familyEmoji = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(UnicodeText, LowercasesFullyAndWithoutLocale) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"ANN Smith", "ann smith"},
        {"\xC3\x89MILE", "\xC3\xA9mile"}, // ÉMILE
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"}, // ΣΟΦΙΑ (no final-sigma context at start)
        {"I\xC4\xB0", "i"
                      "i\xCC\x87"},   // İ lower-cases to i + combining dot above, not a Turkish i
        {"\xE1\xBA\x9E", "\xC3\x9F"}, // capital sharp s
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.input), c.expected) << c.input;
    }
}

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    struct Case {
        std::string input;
        std::int64_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\r\r\n\n", 3},
        {eAcuteComposed, 1},
        {eAcuteDecomposed, 1},
        {flagFrance + flagFrance, 2},
        {familyEmoji, 1},
        {"caf" + eAcuteDecomposed + "!", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterCount(c.input), c.count) << c.input;
    }
}

TEST(UnicodeText, PrefixNeverSplitsACharacter) {
    EXPECT_EQ(prefixCharacters("abcdef", 3), "abc");
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
    EXPECT_EQ(prefixCharacters("ab", 0), "");
    EXPECT_EQ(prefixCharacters("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(prefixCharacters("x" + eAcuteDecomposed + "y", 2), "x" + eAcuteDecomposed);
    EXPECT_EQ(prefixCharacters(flagFrance + flagFrance, 1), flagFrance);
    EXPECT_EQ(prefixCharacters(familyEmoji + "z", 1), familyEmoji);
}

/// "a" followed by `marks` combining acute accents (two bytes each): one character.
std::string letterWithMarks(int marks) {
    std::string text = "a";
    for (int i = 0; i < marks; ++i) {
        text += "\xCC\x81";
    }
    return text;
}

TEST(UnicodeText, PrefixWithinABytesBoundEndsAtTheLastWholeCharacterThatFits) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t count;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::string heavy = letterWithMarks(200000);
    const Case cases[] = {
        {"bytes bind first", "abcdef", 5, 3, "abc"},
        {"characters bind first", "abcdef", 2, 5, "ab"},
        {"both loose", "ab", 5, 10, "ab"},
        {"no bytes", "ab", 5, 0, ""},
        {"CR LF not split", "a\r\nb", 3, 2, "a"},
        {"accent not split", "x" + eAcuteDecomposed + "y", 3, 3, "x"},
        {"accent fits exactly", "x" + eAcuteDecomposed + "y", 3, 4, "x" + eAcuteDecomposed},
        {"UTF-8 sequence not split", eAcuteComposed + eAcuteComposed, 2, 3, eAcuteComposed},
        {"flag not split", flagFrance + flagFrance, 2, 12, flagFrance},
        {"one endless character", heavy, 4000, bytesForCharacters(4000), ""},
        {"letters before an endless character", "xy" + heavy + "z", 4000, bytesForCharacters(4000), "xy"},
        {"endless character within a loose bound", "x" + heavy, 2, heavy.size() + 1, "x" + heavy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefixCharacters(c.text, c.count, c.maxBytes), c.expected) << c.name;
    }
    EXPECT_EQ(characterCount(heavy), 1);
}

TEST(UnicodeText, ContainsWholeCharactersUpToCanonicalEquivalence) {
    struct Case {
        std::string haystack, needle;
        bool expected;
    };
    const Case cases[] = {
        {"Ren" + eAcuteDecomposed + "e", "n" + eAcuteComposed, true},
        {"Ren" + eAcuteComposed + "e", "n" + eAcuteDecomposed, true},
        {"Ren" + eAcuteComposed + "e", "Rene", false},
        {"Ren" + eAcuteDecomposed + "e", "Ren", true},
        // "e" alone is not a character of "é" even when é is spelled e + accent
        {"x" + eAcuteDecomposed, "xe", false},
        {flagFrance, "\xF0\x9F\x87\xAB", false},
        {"abc", "", true},
        {"", "a", false},
        {"a b", " ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsCharacters(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
    }
}

TEST(UnicodeText, ComparesByComposedScalarValues) {
    EXPECT_EQ(compareText(eAcuteComposed, eAcuteDecomposed), 0);
    EXPECT_LT(compareText("B", "a"), 0); // case-sensitive: capitals first
    EXPECT_LT(compareText("z", eAcuteDecomposed), 0);
    EXPECT_GT(compareText("ab", "a"), 0);
    EXPECT_LT(compareText("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"), 0); // U+FF21 before U+1F600
}

TEST(UnicodeText, RepairsIllFormedUtf8) {
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("caf\xC3"));
    EXPECT_EQ(repairedUtf8("a\xFF"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(repairedUtf8("ok"), "ok");
}

} // namespace
} // namespace quorvel::unicode
