/*
 * Fixes the rules that keep the OAuth endpoints on the local machine, and the PKCE check that ties
 * a code to whoever asked for it. The OAuthDoor tests cover the addresses and discovery documents
 * built from a port, then the filters for browser origins and for redirect URIs, whose rules
 * differ. The PKCE tests cover the form of a verifier, the challenge derived from it and the
 * comparison of the two. The tests share no state, so their order doesn't matter.
 */
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/PKCE.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(OAuthDoor, AddressesNameTheIPv4Loopback) {
    EXPECT_EQ(OAuthDoor::issuer(13579), "http://127.0.0.1:13579");
    EXPECT_EQ(OAuthDoor::resource(8080), "http://127.0.0.1:8080/mcp");
    EXPECT_EQ(OAuthDoor::url(OAuthDoor::authorizationEndpoint, 8080), "http://127.0.0.1:8080/authorize");
    // The IPv6 loopback is listed with and without brackets, so either spelling of the host
    // matches.
    EXPECT_EQ(OAuthDoor::allowedRedirectHosts(),
              (std::vector<std::string>{"127.0.0.1", "::1", "[::1]", "localhost"}));
}

TEST(OAuthDoor, DiscoveryDocumentsGoldenBytes) {
    // A client goes from the authorization server named here to the issuer in the second document,
    // so both must spell the address in the same way.
    EXPECT_EQ(OAuthDoor::protectedResourceMetadata(13579), "{\n"
                                                           "  \"resource\": \"http://127.0.0.1:13579/mcp\",\n"
                                                           "  \"authorization_servers\": [\n"
                                                           "    \"http://127.0.0.1:13579\"\n"
                                                           "  ],\n"
                                                           "  \"bearer_methods_supported\": [\n"
                                                           "    \"header\"\n"
                                                           "  ]\n"
                                                           "}");
    EXPECT_EQ(OAuthDoor::authorizationServerMetadata(8080),
              "{\n"
              "  \"issuer\": \"http://127.0.0.1:8080\",\n"
              "  \"authorization_endpoint\": \"http://127.0.0.1:8080/authorize\",\n"
              "  \"token_endpoint\": \"http://127.0.0.1:8080/token\",\n"
              "  \"registration_endpoint\": \"http://127.0.0.1:8080/register\",\n"
              "  \"response_types_supported\": [\n"
              "    \"code\"\n"
              "  ],\n"
              "  \"grant_types_supported\": [\n"
              "    \"authorization_code\"\n"
              "  ],\n"
              "  \"code_challenge_methods_supported\": [\n"
              "    \"S256\"\n"
              "  ],\n"
              "  \"token_endpoint_auth_methods_supported\": [\n"
              "    \"none\"\n"
              "  ]\n"
              "}");
}

TEST(OAuthDoor, OriginRule) {
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {"", true},
        {"null", false},
        {"http://localhost:6274", true},
        {"https://127.0.0.1", true},
        {"http://[::1]:3000", true},
        {"HTTP://LOCALHOST", true},
        {"http://evil.example", false},
        {"http://127.0.0.2:8080", false},
        {"http://localhost.evil.example", false},
        {"localhost", false},
        {"not a url", false},
        {"file://", false},
        {"http://local host", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OAuthDoor::isAllowedOrigin(c.origin), c.allowed) << c.origin.value_or("<absent>");
    }
}

TEST(OAuthDoor, RedirectURIRule) {
    struct Case {
        std::string uri;
        bool allowed;
    };
    // Stricter than the origin rule: https is refused, and so are user info, spaces, backslashes,
    // bad percent escapes and ports that aren't numbers. Such forms can make the host differ from
    // what it seems: text before an @ is not the host at all. A path, query or fragment is no
    // obstacle, and a port isn't required.
    const Case cases[] = {
        {"http://127.0.0.1:33418/callback", true},
        {"http://localhost/cb?x=1", true},
        {"HTTP://LOCALHOST:8080/Callback", true},
        {"http://[::1]:8080/cb", true},
        {"http://localhost:8080/cb#done", true},
        {"https://127.0.0.1/callback", false},
        {"http://127.0.0.1/call back", false},
        {"http://127.0.0.2/callback", false},
        {"http://user@127.0.0.1/callback", false},
        {"http://user:pw@localhost/callback", false},
        {"http://localhost\\@evil.example/", false},
        {"http://localhost%2eevil.example/", false},
        {"http://l\u00f6calhost/", false},
        {"not a url", false},
        {"http:///callback", false},
        {"http:callback", false},
        {"http://localhost:80a/", false},
        {"http://localhost/%zz", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OAuthDoor::isAllowedRedirectURI(c.uri), c.allowed) << c.uri;
    }
}

TEST(OAuthDoor, RefusalSentenceEndsWithTheURIAsReceived) {
    // The flow tests build their expected pages from this function, so its wording is pinned only
    // here.
    EXPECT_EQ(OAuthDoor::redirectURIRefusal("https://x.example/cb"),
              "Quorvel sends authorization codes only to this computer: a redirect URI must be http:// on "
              "127.0.0.1, "
              "localhost or ::1. Refused: https://x.example/cb");
}

TEST(PKCE, TheTestVectorOfRFC7636) {
    EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_TRUE(PKCE::verify("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                             "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PKCE, VerifierForm) {
    const std::string allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    // Lengths 43 and 128 are the inclusive limits, with 42 and 129 just outside. The full alphabet
    // has 66 characters, so it falls between them and tests the character set alone.
    EXPECT_FALSE(PKCE::isWellFormedVerifier(std::string(42, 'a')));
    EXPECT_TRUE(PKCE::isWellFormedVerifier(std::string(43, 'a')));
    EXPECT_TRUE(PKCE::isWellFormedVerifier(std::string(128, '~')));
    EXPECT_FALSE(PKCE::isWellFormedVerifier(std::string(129, 'a')));
    EXPECT_TRUE(PKCE::isWellFormedVerifier(allowed));
    // Each bad string follows 43 good characters, which makes 44 or 45 bytes, so length can't be
    // the cause of the refusal. The last two are a letter and a digit outside ASCII, which don't
    // count as letters and digits here.
    for (const std::string bad : {"+", "/", "=", " ", "\xc3\xa9", "\xd9\xa3"}) {
        EXPECT_FALSE(PKCE::isWellFormedVerifier(std::string(43, 'a') + bad)) << bad;
    }
}

TEST(PKCE, VerificationNeedsTheExactChallenge) {
    const std::string verifier(50, 'v');
    const std::string challenge = PKCE::challenge(verifier);
    // SHA-256 gives 32 bytes, which is 43 characters of base64url without padding. A padded form
    // of the right challenge must fail below, because the texts have to match exactly.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_TRUE(PKCE::verify(verifier, challenge));
    std::string lastDiffers = challenge;
    // Choosing B when the last character is already A makes sure that the altered challenge
    // differs.
    lastDiffers.back() = lastDiffers.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(PKCE::verify(verifier, lastDiffers));
    EXPECT_FALSE(PKCE::verify(verifier, challenge + "="));
    EXPECT_FALSE(PKCE::verify(verifier, ""));
    // An ill-formed verifier fails even against its own challenge.
    const std::string shortVerifier(42, 'v');
    EXPECT_FALSE(PKCE::verify(shortVerifier, PKCE::challenge(shortVerifier)));
}

} // namespace
} // namespace quorvel
