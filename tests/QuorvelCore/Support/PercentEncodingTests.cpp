#include "QuorvelCore/Support/PercentEncoding.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace quorvel
