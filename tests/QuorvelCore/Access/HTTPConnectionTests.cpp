#include "QuorvelCore/Access/HTTPConnection.h"

#include "QuorvelCore/Support/Error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <unordered_set>

namespace quorvel {
namespace {

const Instant connectionCreatedAt = utcInstant(2026, 3, 14, 9, 0, 0);
const std::string hashOfA = CredentialHash::hashing("a").hex();

HTTPConnection row(std::string id, CredentialKind kind = CredentialKind::oauthToken) {
    return {
        std::move(id), ConnectionName::other("Bot"), kind, CredentialHash::hashing("a"), connectionCreatedAt,
        std::nullopt};
}

/// The decoding failure's text.
std::string rowDecodingFailure(const std::string& text) {
    try {
        HTTPConnection::decode(nlohmann::json::parse(text));
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(decoded)";
}

/// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

std::string rowTextNamed(const std::string& name, const std::string& extra = "") {
    return R"({"createdAt":"2026-03-14T09:00:00Z","credential":"oauth-token","credentialHash":")" + hashOfA +
           R"(","id":"X","name":)" + name + extra + "}";
}

TEST(CredentialKind, TextsAreExact) {
    for (CredentialKind kind : {CredentialKind::accessKey, CredentialKind::oauthToken,
                                CredentialKind::endpointToken, CredentialKind::unkeyed}) {
        EXPECT_EQ(credentialKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(CredentialKind::accessKey), "access-key");
    EXPECT_EQ(rawValue(CredentialKind::oauthToken), "oauth-token");
    EXPECT_EQ(rawValue(CredentialKind::endpointToken), "endpoint-token");
    EXPECT_EQ(credentialKindFromRawValue("OAuth-token"), std::nullopt);
    EXPECT_EQ(credentialKindFromRawValue("oauth-token "), std::nullopt);
    EXPECT_EQ(credentialKindFromRawValue("oauth_token"), std::nullopt);
}

TEST(ConnectionName, JsonFormRoundTripsExactly) {
    const ConnectionName names[] = {ConnectionName::assistant(Assistant::claudeCode),
                                    ConnectionName::other(" Bot \n"), ConnectionName::other("")};
    for (const ConnectionName& name : names) {
        EXPECT_EQ(ConnectionName::decode(name.toJson()), name) << name.toJson().dump();
    }
    EXPECT_EQ(ConnectionName::assistant(Assistant::claudeCode).toJson().dump(),
              R"({"assistant":"claude-code"})");
    EXPECT_EQ(ConnectionName::other(" Bot ").toJson().dump(), R"({"other":" Bot "})");
}

TEST(ConnectionName, DecodingRefusals) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"assistant":"zed","other":"Zed"})",
         "a connection name is exactly one of \"assistant\" or \"other\""},
        {R"({})", "a connection name is exactly one of \"assistant\" or \"other\""},
        {R"({"assistant":null,"other":null})",
         "a connection name is exactly one of \"assistant\" or \"other\""},
        {R"({"assistant":"Zed"})", "no assistant has the id \"Zed\""},
        {R"({"assistant":"nobody"})", "no assistant has the id \"nobody\""},
    };
    for (const Case& c : cases) {
        try {
            ConnectionName::decode(nlohmann::json::parse(c.json));
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.json;
        }
    }
    EXPECT_THROW(ConnectionName::decode(nlohmann::json::parse(R"({"other":5})")), DecodingError);
    EXPECT_EQ(ConnectionName::decode(nlohmann::json::parse(R"({"other":"","extra":1,"assistant":null})")),
              ConnectionName::other(""));
}

TEST(ConnectionName, HashingAgreesWithEquality) {
    const std::unordered_set<ConnectionName> names{ConnectionName::other("x"), ConnectionName::other(" x"),
                                                   ConnectionName::assistant(Assistant::zed),
                                                   ConnectionName::other("x")};
    EXPECT_EQ(names.size(), 3u);
}

TEST(HTTPConnection, SentinelRows) {
    const HTTPConnection unkeyed = HTTPConnection::unkeyed(connectionCreatedAt);
    EXPECT_EQ(unkeyed.id, "unkeyed");
    EXPECT_EQ(unkeyed.credential, CredentialKind::unkeyed);
    EXPECT_EQ(unkeyed.credentialHash, CredentialHash::hashing(""));
    EXPECT_EQ(unkeyed.createdAt, connectionCreatedAt);
    EXPECT_EQ(unkeyed.lastUsedAt, std::nullopt);
    EXPECT_TRUE(unkeyed.isSentinel());
    EXPECT_TRUE(unkeyed.isUnkeyed());
    EXPECT_EQ(unkeyed.displayName(), "Other assistant");

    const CredentialHash hash = CredentialHash::hashing("token");
    const HTTPConnection endpoint = HTTPConnection::endpoint(hash, connectionCreatedAt);
    EXPECT_EQ(endpoint.id, "endpoint");
    EXPECT_EQ(endpoint.credential, CredentialKind::endpointToken);
    EXPECT_EQ(endpoint.credentialHash, hash);
    EXPECT_EQ(endpoint.name, ConnectionName::other(""));
    EXPECT_TRUE(endpoint.isSentinel());
    EXPECT_TRUE(endpoint.isEndpointToken());
    EXPECT_EQ(endpoint.displayName(), "Other assistant");

    // Only the id makes a sentinel.
    EXPECT_TRUE(row("endpoint", CredentialKind::oauthToken).isSentinel());
    EXPECT_FALSE(row(HTTPConnection::newID(), CredentialKind::endpointToken).isSentinel());
}

TEST(HTTPConnection, NewIDsAreUpperCaseVersion4UUIDs) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = HTTPConnection::newID();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, HTTPConnection::newID());
}

TEST(HTTPConnection, EqualityComparesInstantsExactly) {
    HTTPConnection a = row("X");
    HTTPConnection b = a;
    EXPECT_EQ(a, b);
    b.createdAt += std::chrono::microseconds(1);
    EXPECT_NE(a, b);
    b = a;
    b.lastUsedAt = connectionCreatedAt;
    EXPECT_NE(a, b);
}

TEST(HTTPConnection, JsonLeavesOutAnAbsentLastUseAndWritesWholeSecondsInUTC) {
    HTTPConnection r = row("X");
    EXPECT_EQ(r.toJson().dump(), rowTextNamed(R"({"other":"Bot"})"));
    r.lastUsedAt = connectionCreatedAt + std::chrono::milliseconds(61500);
    EXPECT_EQ(r.toJson()["lastUsedAt"], "2026-03-14T09:01:01Z");
    EXPECT_EQ(HTTPConnection::decode(r.toJson()).lastUsedAt, connectionCreatedAt + std::chrono::seconds(61));
}

TEST(HTTPConnection, DecodingReadsEveryKeyAndIgnoresOthers) {
    const HTTPConnection decoded = HTTPConnection::decode(
        nlohmann::json::parse(rowTextNamed(R"({"assistant":"zed"})", R"(,"lastUsedAt":null,"x":1)")));
    EXPECT_EQ(decoded.id, "X");
    EXPECT_EQ(decoded.name, ConnectionName::assistant(Assistant::zed));
    EXPECT_EQ(decoded.credential, CredentialKind::oauthToken);
    EXPECT_EQ(decoded.credentialHash.hex(), hashOfA);
    EXPECT_EQ(decoded.createdAt, connectionCreatedAt);
    EXPECT_EQ(decoded.lastUsedAt, std::nullopt);

    const std::string valid = rowTextNamed(R"({"other":""})");
    EXPECT_EQ(rowDecodingFailure(replaced(valid, "oauth-token", "Oauth-token")),
              "HTTPConnection: \"credential\" is no credential kind (\"Oauth-token\").");
    EXPECT_EQ(rowDecodingFailure(rowTextNamed(R"({})")),
              "a connection name is exactly one of \"assistant\" or \"other\"");
    EXPECT_EQ(rowDecodingFailure(replaced(valid, hashOfA, "A" + hashOfA.substr(1))),
              "a credential hash is 64 lowercase hex characters");
    EXPECT_NE(rowDecodingFailure(replaced(valid, "2026-03-14T09:00:00Z", "14 March 2026")).find("createdAt"),
              std::string::npos);
    EXPECT_NE(rowDecodingFailure(R"({"credential":"unkeyed"})").find("is missing"), std::string::npos);
}

} // namespace
} // namespace quorvel
