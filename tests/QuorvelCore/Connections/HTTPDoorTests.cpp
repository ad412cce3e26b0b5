// The loopback HTTP endpoint's fixed values and shared helpers.
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The scheme word matches in any case and the spaces around it and the credential are dropped, yet
// the gap after it must be a space: with a tab there, "Bearer\tabc" gives no credential. Spaces
// inside the credential stay, so "Bearer a b" yields "a b". A scheme with nothing after it counts
// as no credential, not as an empty one.
TEST(HTTPDoor, CredentialOfAnAuthorizationValue) {
    struct Case {
        // An absent header and an empty one are separate inputs here; both must end in nullopt.
        std::optional<std::string> header;
        std::optional<std::string> credential;
    };
    const Case cases[] = {
        {"Bearer abc", "abc"},       {"bearer abc", "abc"},        {"BEARER abc", "abc"},
        {"   Bearer abc", "abc"},    {"Bearer    abc  \t", "abc"}, {"Bearer\tabc", std::nullopt},
        {"Basic abc", std::nullopt}, {"Bearer", std::nullopt},     {"Bearer    ", std::nullopt},
        {"Bearer a b", "a b"},       {"", std::nullopt},           {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPDoor::credential(c.header), c.credential) << c.header.value_or("<none>");
    }
}

// The id tells a request from a notification: a number or a string passes, while null or no id
// fails. The method name is matched with its case, and an array fails even when its one element
// would pass alone. Empty, malformed or non-object bodies must give false and not throw.
TEST(HTTPDoor, RecognisesOnlyASingleInitializeRequest) {
    struct Case {
        const char* body;
        bool initialize;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", true},
        {R"({"jsonrpc":"2.0","id":"a","method":"initialize"})", true},
        {R"({"jsonrpc":"2.0","id":null,"method":"initialize"})", false},
        {R"({"jsonrpc":"2.0","method":"initialize"})", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"Initialize"})", false},
        {R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])", false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", false},
        {"", false},
        {"{not json", false},
        {"1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPDoor::isInitializeRequest(c.body), c.initialize) << c.body;
    }
}

// The head ends at the first CRLF CRLF, so body bytes that arrived with it do no harm, and a head
// cut one byte short of that ending is still incomplete. Two bare line feeds do not count as the
// blank line.
TEST(HTTPDoor, AHeadIsWholeOnlyOnceItsBlankLineCame) {
    struct Case {
        std::string_view came;
        bool whole;
    };
    const Case cases[] = {
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{\"jsonrpc\"", true},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r", false},
        {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
        {"POST /mcp HTTP/1.1\n\nHost", false},
        {"P", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPDoor::holdsWholeHead(c.came), c.whole) << c.came;
    }
}

TEST(HTTPDoor, AddressAndChallenge) {
    EXPECT_EQ(HTTPDoor::url(HTTPDoor::defaultPort), "http://127.0.0.1:13579/mcp");
    EXPECT_EQ(HTTPDoor::url(8080), "http://127.0.0.1:8080/mcp");
    // Without the metadata flag the port leaves no trace in the challenge; with it, the port has
    // to reappear in the metadata address.
    EXPECT_EQ(HTTPDoor::unauthenticatedChallenge(13579, false), "Bearer");
    EXPECT_EQ(HTTPDoor::unauthenticatedChallenge(8080, false), "Bearer");
    EXPECT_EQ(HTTPDoor::unauthenticatedChallenge(13579, true),
              "Bearer resource_metadata=\"http://127.0.0.1:13579/.well-known/oauth-protected-resource/mcp\"");
    EXPECT_NE(HTTPDoor::unauthenticatedMessage(true), HTTPDoor::unauthenticatedMessage(false));
    EXPECT_TRUE(HTTPDoor::unauthenticatedMessage(false).starts_with(
        "This request did not carry a token Quorvel recognises."));
}

} // namespace
} // namespace quorvel
