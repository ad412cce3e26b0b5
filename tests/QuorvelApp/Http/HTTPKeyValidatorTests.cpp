/*
 * Runs HTTPKeyValidator against in-memory rows and a fixed clock to pin down which requests it
 * admits in open, token and approval mode, and what its refusals contain. Tests set fields on a
 * Validator fixture, and the callbacks given out by make() read those fields when called. Each
 * authenticate() outcome is a variant: an HTTPConnection when the request is admitted, an
 * mcp::HttpResponse when it is refused.
 */
#include "QuorvelApp/Http/HTTPKeyValidator.h"

#include "QuorvelCore/Connections/HTTPDoor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

// The clock callback returns this one instant, so recorded uses and the endpoint row can be
// compared for exact equality.
const Instant validatorNow = utcInstant(2026, 3, 14, 9, 0, 0);
const std::string endpointToken = "qv_endpoint-token";
const std::string oauthToken = "qv_oauth-token";
const std::string endpointRowToken = "qv_endpoint-row";

// Keeps only the hash of the secret; the tests recognise an admitted row by its id.
HTTPConnection row(std::string id, CredentialKind kind, const std::string& secret) {
    return HTTPConnection{std::move(id), ConnectionName::other("Row"),
                          kind,          CredentialHash::hashing(secret),
                          validatorNow,  std::nullopt};
}

// Must outlive the validators it makes, and stay in place, because their callbacks capture its
// address.
struct Validator {
    EndpointAuth mode = EndpointAuth::token;
    // Held apart from the rows: a match here is admitted under the id "endpoint", which neither
    // row has.
    std::optional<CredentialHash> tokenHash = CredentialHash::hashing(endpointToken);
    // The second row has the endpoint-token kind but a secret other than endpointToken, so the row
    // lookup can find it while tokenHash does not match.
    std::vector<HTTPConnection> rows{row("OAUTH", CredentialKind::oauthToken, oauthToken),
                                     row("ENDPOINT-ROW", CredentialKind::endpointToken, endpointRowToken)};

    HTTPKeyValidator make() {
        return HTTPKeyValidator{
            [this](std::string_view presented) -> std::optional<HTTPConnection> {
                // Matches on the hash alone and ignores the kind. Presenting "qv_endpoint-row"
                // therefore returns ENDPOINT-ROW, and it is left to the validator to refuse that
                // kind in approval mode.
                for (const HTTPConnection& candidate : rows) {
                    if (candidate.credentialHash == CredentialHash::hashing(presented)) {
                        return candidate;
                    }
                }
                return std::nullopt;
            },
            13579,
            [this] { return mode; },
            [this] { return tokenHash; },
            [] { return validatorNow; },
            false,
            [this](Instant at) { tokenUses.push_back(at); },
        };
    }

    /// Each use of the endpoint token told to the rows that hold it.
    std::vector<Instant> tokenUses;
};

// No value means no Authorization header at all, which differs from a header with an empty value.
mcp::HttpRequest withAuthorization(const std::optional<std::string>& value) {
    mcp::HttpRequest request{"POST", "/mcp", {}, ""};
    if (value) {
        request.headers.add("Authorization", *value);
    }
    return request;
}

TEST(HTTPKeyValidator, AdmitsByModeAndCredential) {
    struct Case {
        const char* name;
        EndpointAuth mode;
        std::optional<std::string> authorization;
        /// The admitted row's id; empty when refused.
        std::string admitted;
    };
    // Open mode yields "unkeyed" even with an unknown credential. The other two modes each accept
    // one kind: the OAuth secret gets 401 in token mode but admits OAUTH in approval mode, and the
    // endpoint token does the reverse.
    const Case cases[] = {
        {"open without a header", EndpointAuth::open, std::nullopt, "unkeyed"},
        {"open with a foreign credential", EndpointAuth::open, "Bearer nothing", "unkeyed"},
        {"token without a header", EndpointAuth::token, std::nullopt, ""},
        {"token with another scheme", EndpointAuth::token, "Basic " + endpointToken, ""},
        {"token with the scheme alone", EndpointAuth::token, "Bearer ", ""},
        {"token with a wrong token", EndpointAuth::token, "Bearer wrong", ""},
        {"token with the token, lower-case scheme", EndpointAuth::token, "bearer " + endpointToken,
         "endpoint"},
        {"token with an oauth row's credential", EndpointAuth::token, "Bearer " + oauthToken, ""},
        {"approval with an oauth row's credential", EndpointAuth::approval, "Bearer " + oauthToken, "OAUTH"},
        {"approval with the endpoint token", EndpointAuth::approval, "Bearer " + endpointToken, ""},
        {"approval with an endpoint-token row", EndpointAuth::approval, "Bearer " + endpointRowToken, ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps tokenUses from carrying over.
        Validator validator;
        validator.mode = c.mode;
        const HTTPKeyValidator::Outcome outcome =
            validator.make().authenticate(withAuthorization(c.authorization), std::nullopt);
        if (c.admitted.empty()) {
            // ASSERT guards the std::get below, which would throw on the wrong alternative; it
            // also ends the whole test, skipping later cases.
            ASSERT_TRUE(std::holds_alternative<mcp::HttpResponse>(outcome)) << c.name;
            EXPECT_EQ(std::get<mcp::HttpResponse>(outcome).status, 401) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<HTTPConnection>(outcome)) << c.name;
            EXPECT_EQ(std::get<HTTPConnection>(outcome).id, c.admitted) << c.name;
        }
        // Only the token's own admissions are uses of the token.
        EXPECT_EQ(validator.tokenUses,
                  c.admitted == "endpoint" ? std::vector<Instant>{validatorNow} : std::vector<Instant>{})
            << c.name;
    }
}

TEST(HTTPKeyValidator, TheEndpointRowCarriesTheCurrentHash) {
    Validator validator;
    const auto outcome =
        validator.make().authenticate(withAuthorization("Bearer " + endpointToken), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<HTTPConnection>(outcome));
    // Equality covers the whole row, so both the hash and the instant must match, not just the id.
    EXPECT_EQ(std::get<HTTPConnection>(outcome),
              HTTPConnection::endpoint(*validator.tokenHash, validatorNow));
}

TEST(HTTPKeyValidator, WithoutATokenEveryRequestIsRefused) {
    Validator validator;
    // With the hash gone, even the token admitted elsewhere in token mode must be refused.
    validator.tokenHash.reset();
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("Bearer " + endpointToken)}) {
        EXPECT_TRUE(std::holds_alternative<mcp::HttpResponse>(
            validator.make().authenticate(withAuthorization(value), std::nullopt)));
    }
}

TEST(HTTPKeyValidator, TheRefusalNamesTheModeAndEchoesTheSession) {
    struct Case {
        EndpointAuth mode;
        std::optional<std::string> sessionId;
        std::string challenge;
        bool approvals;
    };
    // The port in the approval challenge is the 13579 passed by make().
    const Case cases[] = {
        {EndpointAuth::token, std::nullopt, "Bearer", false},
        {EndpointAuth::token, "SESSION", "Bearer", false},
        {EndpointAuth::approval, "SESSION",
         "Bearer resource_metadata=\"http://127.0.0.1:13579/.well-known/oauth-protected-resource/mcp\"",
         true},
    };
    for (const Case& c : cases) {
        Validator validator;
        validator.mode = c.mode;
        const auto outcome = validator.make().authenticate(withAuthorization(std::nullopt), c.sessionId);
        ASSERT_TRUE(std::holds_alternative<mcp::HttpResponse>(outcome));
        const mcp::HttpResponse& refusal = std::get<mcp::HttpResponse>(outcome);
        EXPECT_EQ(refusal.headers.get("WWW-Authenticate"), c.challenge);
        // Without a session id the expected value is nullopt, so the header must be absent, not
        // empty.
        EXPECT_EQ(refusal.headers.get("MCP-Session-Id"), c.sessionId);
        const nlohmann::json body = nlohmann::json::parse(refusal.body);
        EXPECT_EQ(body.at("error").at("code"), -32600);
        EXPECT_EQ(body.at("error").at("message"),
                  "Invalid Request: " + std::string(HTTPDoor::unauthenticatedMessage(c.approvals)));
        // A JSON-RPC error carries a null id when the request's id is unknown; the request body
        // here is empty.
        EXPECT_TRUE(body.at("id").is_null());
    }
}

TEST(HTTPKeyValidator, TheRefusalFollowsAModeChangedMeanwhile) {
    Validator validator;
    validator.mode = EndpointAuth::approval;
    HTTPKeyValidator keyValidator = validator.make();
    // The check ran in approval mode; the mode is token by the time the refusal is built.
    validator.mode = EndpointAuth::token;
    // A mode captured at construction would give the approval challenge with resource_metadata
    // here.
    EXPECT_EQ(keyValidator.unauthorized(std::nullopt).headers.get("WWW-Authenticate"), "Bearer");
}

} // namespace
} // namespace quorvel
