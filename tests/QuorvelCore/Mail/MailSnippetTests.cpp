#include "QuorvelCore/Mail/MailSnippet.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

const std::string ellipsis = "\u2026";

std::string letters(char c, std::size_t count) {
    return std::string(count, c);
}

TEST(MailSnippetTest, AnOccurrenceNearTheStartKeepsTheStartAndCutsTheEnd) {
    const std::string body = letters('a', 10) + " target " + letters('b', 200);
    const std::string snippet = MailSnippet::make(body, "target", 80);
    // From the start to 80 characters after the occurrence's end, then "…".
    EXPECT_EQ(snippet, body.substr(0, 11 + 6 + 80) + ellipsis);
}

TEST(MailSnippetTest, AnOccurrenceInTheMiddleHasEllipsesOnBothSides) {
    const std::string before = letters('a', 150);
    const std::string after = letters('b', 150);
    const std::string body = before + "target" + after;
    EXPECT_EQ(MailSnippet::make(body, "TARGET", 80),
              ellipsis + letters('a', 80) + "target" + letters('b', 80) + ellipsis);
}

TEST(MailSnippetTest, AWindowThatReachesBothEndsHasNoEllipsis) {
    EXPECT_EQ(MailSnippet::make("short body with target inside", "target", 80),
              "short body with target inside");
}

TEST(MailSnippetTest, TheFirstOccurrenceMayBeInsideALongerWord) {
    const std::string body = "the targets arrived, then the target left";
    EXPECT_EQ(MailSnippet::make(body, "target", 4), "the targets ar" + ellipsis);
    EXPECT_EQ(MailSnippet::make(body, "target", 2), ellipsis + "e targets " + ellipsis);
}

TEST(MailSnippetTest, TheFirstQueryTokenFoundDecidesInQueryOrder) {
    const std::string body = "alpha beta gamma delta";
    EXPECT_EQ(MailSnippet::make(body, "zeta gamma alpha", 2), ellipsis + "a gamma d" + ellipsis);
}

TEST(MailSnippetTest, WithoutAnyOccurrenceTheBeginningIsShownWithoutEllipsis) {
    const std::string body = letters('x', 300);
    EXPECT_EQ(MailSnippet::make(body, "absent", 80), letters('x', 160));
    EXPECT_EQ(MailSnippet::make(body, "?!", 80), letters('x', 160));
    EXPECT_EQ(MailSnippet::make("tiny", "absent", 80), "tiny");
    EXPECT_EQ(MailSnippet::make("", "absent", 80), "");
}

TEST(MailSnippetTest, LineFeedsBecomeSpaces) {
    const std::string snippet = MailSnippet::make("first line\nsecond line\r\nthird target\n", "target", 80);
    EXPECT_EQ(snippet, "first line second line\r third target ");
    EXPECT_EQ(snippet.find('\n'), std::string::npos);
    EXPECT_EQ(MailSnippet::make("a\nb", "zzz", 80), "a b");
}

TEST(MailSnippetTest, CountsAndCutsUserPerceivedCharacters) {
    // Each of these is one character of several code points.
    const std::string accented = "e\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1EB\U0001F1F7";
    const std::string body = flag + family + accented + accented + "word" + accented + family + flag + "tail";
    const std::string snippet = MailSnippet::make(body, "WORD", 3);
    EXPECT_EQ(snippet,
              ellipsis + family + accented + accented + "word" + accented + family + flag + ellipsis);
    EXPECT_EQ(MailSnippet::make(body, "nothing", 2), flag + family + accented + accented);
}

TEST(MailSnippetTest, FindsQueryTokensUnderCaseMappingAndCanonicalEquivalence) {
    EXPECT_EQ(MailSnippet::make("Le CAFE\u0301 ouvre", "caf\u00E9", 1), ellipsis + " CAFE\u0301 " + ellipsis);
    EXPECT_EQ(MailSnippet::make("\u039F\u0394\u039F\u03A3 \u03BA\u03B1\u03BB\u03CC\u03C2",
                                "\u03BF\u03B4\u03BF\u03C2", 0),
              "\u039F\u0394\u039F\u03A3" + ellipsis);
}

TEST(MailSnippetTest, AMatchMustCoverWholeCharacters) {
    // "x" first occurs as the base of a character with a combining mark (no composed form), then on its own.
    const std::string body = "x\u0301 and x";
    EXPECT_EQ(MailSnippet::make(body, "x", 1), ellipsis + " x");
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST(MailSnippetTest, IllFormedBytesAreCarriedThroughAsCharacters) {
    EXPECT_EQ(MailSnippet::make("abc \xFF target \xC3", "target", 80), "abc \xFF target \xC3");
    EXPECT_EQ(MailSnippet::make("abc \xFF target \xC3", "target", 2), "\u2026\xFF target \xC3");
}

TEST(MailSnippetTest, ACharacterOfEndlessMarksIsLeftOutRatherThanShownWhole) {
    // "a" and 200,000 combining acute accents: one character of 400 KB.
    std::string heavy = "a";
    for (int i = 0; i < 200000; ++i) {
        heavy += "\xCC\x81";
    }
    struct Case {
        const char* name;
        std::string body;
        std::string query;
        std::string expected;
    };
    const Case cases[] = {
        {"before the occurrence", "x " + heavy + " target y", "target", ellipsis + " target y"},
        {"after the occurrence", "x target " + heavy + " y", "target", "x target " + ellipsis},
        {"no occurrence", "x " + heavy + " y", "absent", "x "},
        {"only the heavy character", heavy, "absent", ""},
    };
    for (const Case& c : cases) {
        const std::string snippet = MailSnippet::make(c.body, c.query, 80);
        EXPECT_EQ(snippet, c.expected) << c.name;
        EXPECT_LE(snippet.size(), 2 * unicode::bytesForCharacters(80) + 6 + 2 * ellipsis.size()) << c.name;
    }
}

} // namespace
} // namespace quorvel
