/*
 * Tests Base64 encoding in the standard and URL alphabets, and decoding of standard text in a
 * strict and a lenient mode. Encoding rows are also decoded again to show that the standard form
 * round-trips. The decoding tables then fix what is refused, with an empty optional as the sign of
 * refusal.
 */
#include "QuorvelCore/Support/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Builds the expected text for long input: the group repeated, then the tail for the last,
// incomplete group.
std::string repeatedBase64(std::string_view group, int times, std::string_view tail) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += group;
    }
    return text + std::string(tail);
}

TEST(Base64, EncodesInBothAlphabets) {
    struct Row {
        std::string bytes;
        std::string standard;
        std::string url;
    };
    // The bytes FB FF split into the six-bit values 62, 63 and 60, which gives "+/8=" or, in the
    // URL alphabet without padding, "-_8". The 100-byte row is 33 groups of three bytes plus one
    // byte left over, hence the tail "/g==". Input containing a zero byte needs an explicit
    // length, or the string would end there.
    const std::vector<Row> rows{
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8=", "-_8"},
        {std::string("\x00\x01\xFF", 3), "AAH/", "AAH_"},
        // Past 48 bytes still one line, no line breaks.
        {std::string(100, '\xFE'), repeatedBase64("/v7+", 33, "/g=="), repeatedBase64("_v7-", 33, "_g")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Base64::encoded(row.bytes), row.standard) << row.standard;
        EXPECT_EQ(Base64::encoded(row.bytes, Base64::Alphabet::url), row.url) << row.standard;
        EXPECT_EQ(Base64::decoded(row.standard), row.bytes) << row.standard;
    }
}

// Lenient differs from strict in one respect here: leftover bits may be set. In "Zh==" the h is
// 33, binary 100001, and its last four bits belong to no byte. Lenient drops them and returns "f";
// strict accepts only "Zg==" for that byte. Wrong length, padding or characters fail in both
// modes.
TEST(Base64, DecodesOnlyWellFormedStandardText) {
    struct Row {
        std::string text;
        std::optional<std::string> strict;
        std::optional<std::string> lenient;
    };
    // An empty optional, which is not the same as an empty string: empty text is valid and decodes
    // to no bytes.
    const std::optional<std::string> refused;
    const std::vector<Row> rows{
        {"", "", ""},
        {"AAH/", std::string("\x00\x01\xFF", 3), std::string("\x00\x01\xFF", 3)},
        // Unused bits set: one text per byte sequence only when strict.
        {"Zh==", refused, "f"},
        {"Zm9=", refused, "fo"},
        {"Zg==", "f", "f"},
        // Length not a multiple of four, padding left out or misplaced, too much padding.
        {"Zg", refused, refused},
        {"Zg=", refused, refused},
        {"Z===", refused, refused},
        {"====", refused, refused},
        {"Zg==Zg==", refused, refused},
        {"Zm=v", refused, refused},
        // The URL alphabet, white space and other characters.
        {"-_8=", refused, refused},
        {"Zm9v\n", refused, refused},
        {" Zm9", refused, refused},
        {"Zm 9", refused, refused},
        {"not base64!", refused, refused},
        {"%%%%", refused, refused},
        {std::string("Zm\0v", 4), refused, refused},
        {"REPLACE-WITH-BASE64-ED25519-PUBKEY", refused, refused},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Base64::decoded(row.text), row.strict) << row.text;
        EXPECT_EQ(Base64::decoded(row.text, Base64::Decoding::lenient), row.lenient) << row.text;
    }
}

// The values of "+/+/" are 62, 63, 62, 63, which pack into the bytes FB FF BF. The refused texts
// go through the default mode, so strict has to remain the default.
TEST(Base64, StrictlyDecodesOnlyCanonicalStandardBase64) {
    EXPECT_EQ(Base64::decoded(""), "");
    EXPECT_EQ(Base64::decoded("Zm9v"), "foo");
    EXPECT_EQ(Base64::decoded("Zm8="), "fo");
    EXPECT_EQ(Base64::decoded("Zg=="), "f");
    EXPECT_EQ(Base64::decoded("+/+/"), "\xFB\xFF\xBF");
    for (const char* text : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v\n", "-_-_", "Zg==Zg==", "Z=g="}) {
        EXPECT_FALSE(Base64::decoded(text)) << text;
    }
}

} // namespace
} // namespace quorvel
