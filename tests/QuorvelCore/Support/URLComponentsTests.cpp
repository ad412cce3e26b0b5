#include "QuorvelCore/Support/URLComponents.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(URLComponents, SplitsAndRebuildsAURI) {
    const auto url = URLComponents::parse("http://u:p@[::1]:8080/a/b?x=1&y=%20#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, (URLComponents{"http", "u", "p", "[::1]", "8080", "/a/b", "x=1&y=%20", "top"}));
    EXPECT_EQ(url->text(), "http://u:p@[::1]:8080/a/b?x=1&y=%20#top");

    const auto bare = URLComponents::parse("http://localhost");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host, "localhost");
    EXPECT_FALSE(bare->port);
    EXPECT_FALSE(bare->query);
    EXPECT_EQ(bare->text(), "http://localhost");

    for (const char* refused : {"", "://x", "1http://x", "http://[::1/x", "http://[zz::1]/", "http://x/a b",
                                "http://x/\x7f", "http://x:1:2/"}) {
        EXPECT_FALSE(URLComponents::parse(refused)) << refused;
    }
}

TEST(URLComponents, ServerAddressKeepsTheTextAndDecodesThePathOnRequest) {
    const auto url = URLComponents::parseServerAddress("HTTPS://ada:pw@[::1]:8443/a%20b/c?q=1&r=/x#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, (URLComponents{"HTTPS", "ada", "pw", "[::1]", "8443", "/a%20b/c", "q=1&r=/x", "frag"}));
    EXPECT_EQ(url->portNumber(), 8443u);
    EXPECT_EQ(url->decodedPath(), "/a b/c");

    const auto bare = URLComponents::parseServerAddress("https://example.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "");
    EXPECT_EQ(bare->decodedPath(), "");
    EXPECT_FALSE(bare->user);
    EXPECT_FALSE(bare->port);
    EXPECT_FALSE(bare->portNumber());

    const auto escaped = URLComponents::parseServerAddress("https://x/%2e%2E/%2F%41");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->decodedPath(), "/..//A");
}

// What the general parser takes and the server-address entry refuses, beside what both refuse.
TEST(URLComponents, ServerAddressDemandsAHostAndANumericPort) {
    struct Case {
        const char* text;
        bool generalParses;
    };
    for (const Case& each : {
             Case{"https://exa mple.com/", false},
             Case{"https://example.com/\xC3\xA9", false},
             Case{"https://[::1/", false},
             Case{"1https://x/", false},
             Case{"https://x:8o/", false},
             Case{"https://x/%4", false},
             Case{"https://ex%41mple.com/", true},
             Case{"https:/x/", true},
             Case{"https:x", true},
             Case{"https:///x", true},
             Case{"https://x:/", true},
             Case{"https://x:65536/", true},
             Case{"https://x:000443/", true},
             Case{"https://[v1.x]/", true},
         }) {
        EXPECT_EQ(URLComponents::parse(each.text).has_value(), each.generalParses) << each.text;
        EXPECT_FALSE(URLComponents::parseServerAddress(each.text)) << each.text;
    }
    for (const char* accepted : {"https://x:65535/", "https://x:0/", "https://a.b-c_d~e!$&'()*+,;=/"}) {
        EXPECT_TRUE(URLComponents::parseServerAddress(accepted)) << accepted;
    }
}

} // namespace
} // namespace quorvel
