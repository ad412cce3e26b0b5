#include "QuorvelCore/Support/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(PercentEncoding, EachSetKeepsItsOwnCharacters) {
    using PercentEncoding::Unreserved;
    struct Row {
        std::string text;
        Unreserved unreserved;
        std::string alsoKept;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"aZ09-._~", Unreserved::rfc3986, "", "aZ09-._~"},
        {"!*'()", Unreserved::rfc3986, "", "%21%2A%27%28%29"},
        {"aZ09-._~!*'()", Unreserved::uriComponent, "", "aZ09-._~!*'()"},
        {"/?#[]@&=+$,; %", Unreserved::uriComponent, "", "%2F%3F%23%5B%5D%40%26%3D%2B%24%2C%3B%20%25"},
        // Bytes one by one, upper-case digits, control characters and NUL too.
        {"\xC3\xA9\x7F\x01", Unreserved::rfc3986, "", "%C3%A9%7F%01"},
        {std::string("a\0b", 3), Unreserved::uriComponent, "", "a%00b"},
        // A path keeps its "/", a message id its "@", and nothing else changes.
        {"/home/ada/chat db", Unreserved::rfc3986, "/", "/home/ada/chat%20db"},
        {"<a@b.c>", Unreserved::rfc3986, "@", "%3Ca@b.c%3E"},
        {"", Unreserved::uriComponent, "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PercentEncoding::encoded(row.text, row.unreserved, row.alsoKept), row.expected) << row.text;
    }
}

TEST(PercentEncoding, DecodesEscapesOfEitherCaseAndReadsTheRestAsEachWayAsks) {
    using PercentEncoding::Decoding;
    struct Case {
        std::string text;
        Decoding decoding;
        std::optional<std::string> decoded;
    };
    const std::vector<Case> cases = {
        {"a%20b%2Fc%2fd", {}, "a b/c/d"},
        {"caf%C3%A9", {}, "caf\xC3\xA9"},
        {"%00%FF", {}, std::string("\0\xFF", 2)},
        {"a+b%2B", {}, "a+b+"},
        // A form's "+" is a space, an escaped one a plus.
        {"a+b%2B", {.plusIsSpace = true}, "a b+"},
        {"", {}, ""},
        // Malformed: refused, or kept as it is.
        {"50%", {}, std::nullopt},
        {"%4", {}, std::nullopt},
        {"%G1", {}, std::nullopt},
        {"a%4", {.keepMalformed = true}, "a%4"},
        {"%zz/%41", {.keepMalformed = true}, "%zz/A"},
        {"100%+", {.plusIsSpace = true, .keepMalformed = true}, "100% "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncoding::decoded(c.text, c.decoding), c.decoded) << c.text;
    }
}

TEST(PercentEncoding, WhatItEncodesItDecodes) {
    const std::string text = "a b/c?d=e&f+g\xC3\xA9~%";
    for (const auto unreserved :
         {PercentEncoding::Unreserved::rfc3986, PercentEncoding::Unreserved::uriComponent}) {
        EXPECT_EQ(PercentEncoding::decoded(PercentEncoding::encoded(text, unreserved)), text);
    }
}

} // namespace
} // namespace quorvel
