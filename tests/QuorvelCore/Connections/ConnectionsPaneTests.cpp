#include "QuorvelCore/Connections/ConnectionsPane.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const Instant tokenIssuedAt = utcInstant(2025, 3, 4, 5, 6, 7);

TEST(EndpointAuth, MembersOfEachMode) {
    struct Case {
        EndpointAuth auth;
        const char* raw;
        bool requiresCredential;
        bool acceptsEndpointToken;
        bool acceptsApprovals;
    };
    const Case cases[] = {
        {EndpointAuth::open, "open", false, false, false},
        {EndpointAuth::token, "token", true, true, false},
        {EndpointAuth::approval, "approval", true, false, true},
    };
    ASSERT_EQ(allEndpointAuths.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allEndpointAuths[i], c.auth);
        EXPECT_EQ(rawValue(c.auth), c.raw);
        EXPECT_EQ(endpointAuthFromRawValue(c.raw), c.auth);
        EXPECT_EQ(requiresCredential(c.auth), c.requiresCredential) << c.raw;
        EXPECT_EQ(acceptsEndpointToken(c.auth), c.acceptsEndpointToken) << c.raw;
        EXPECT_EQ(writesSecretIntoConfigs(c.auth), c.acceptsEndpointToken) << c.raw;
        EXPECT_EQ(acceptsApprovals(c.auth), c.acceptsApprovals) << c.raw;
    }
    EXPECT_EQ(defaultEndpointAuth, EndpointAuth::token);
    EXPECT_EQ(endpointAuthFromRawValue("Token"), std::nullopt);
    EXPECT_EQ(endpointAuthFromRawValue(""), std::nullopt);
}

TEST(ConnectionsPane, FixedTextsAndWays) {
    EXPECT_EQ(ConnectionsPane::doorUnavailableBody,
              "Quorvel has no local address on this Mac. Settings \xE2\x86\x92 Connections says why.");
    EXPECT_EQ(ConnectionsPane::noTokenToWriteReason,
              "Quorvel has no token for this address yet. Choose Token under Who gets in and try again.");
    EXPECT_EQ(ConnectionsPane::rawValue(ConnectionsPane::Way::direct), "direct");
    EXPECT_EQ(ConnectionsPane::rawValue(ConnectionsPane::Way::local), "local");
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("local"), ConnectionsPane::Way::local);
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("direct"), ConnectionsPane::Way::direct);
    EXPECT_EQ(ConnectionsPane::wayFromRawValue("Local"), std::nullopt);
}

TEST(EndpointToken, MintedTokensAreFreshKeysIssuedAtTheGivenInstant) {
    const ConnectionsPane::EndpointToken token = ConnectionsPane::EndpointToken::mint(tokenIssuedAt);
    EXPECT_EQ(token.secret.size(), 51u);
    EXPECT_TRUE(token.secret.starts_with(AccessKey::prefix));
    EXPECT_EQ(token.issuedAt, tokenIssuedAt);
    EXPECT_NE(EndpointToken::mint(tokenIssuedAt).secret, token.secret);
}

TEST(EndpointToken, MaskedIsThePrefixAndSixteenBulletsForEveryToken) {
    const std::string masked = EndpointToken::masked();
    EXPECT_EQ(masked,
              "quorvel_\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
              "\u2022\u2022");
    EXPECT_EQ(unicode::characterCount(masked), 24);
}

TEST(EndpointToken, FileFormIsACompactObjectWithSecretFirst) {
    const EndpointToken token{"quorvel_abc", tokenIssuedAt + std::chrono::milliseconds(900)};
    EXPECT_EQ(token.encodeFile(), R"({"secret":"quorvel_abc","issuedAt":"2025-03-04T05:06:07Z"})");
    EXPECT_EQ(EndpointToken::decodeFile(token.encodeFile()), (EndpointToken{"quorvel_abc", tokenIssuedAt}));
    EXPECT_EQ(EndpointToken::decodeFile(R"({"issuedAt":"2025-03-04T05:06:07Z","secret":"s","extra":[1]})"),
              (EndpointToken{"s", tokenIssuedAt}));
}

TEST(EndpointToken, DocumentsThatAreNoToken) {
    const char* texts[] = {
        R"({"issuedAt":"2025-03-04T05:06:07Z"})",
        R"({"secret":"s"})",
        R"({"secret":"s","issuedAt":"yesterday"})",
        R"({"secret":"s","issuedAt":"2025-03-04 05:06:07"})",
        R"({"secret":1,"issuedAt":"2025-03-04T05:06:07Z"})",
        R"(["s"])",
        "{",
        "",
    };
    for (const char* text : texts) {
        EXPECT_THROW(EndpointToken::decodeFile(text), DecodingError) << text;
    }
}

} // namespace
} // namespace quorvel
