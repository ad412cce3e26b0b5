#include "QuorvelCore/Access/AccessKeyStoreFile.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const Instant storedRowCreatedAt = utcInstant(2026, 3, 14, 9, 0, 0);
const std::string storedHash = CredentialHash::hashing("a").hex();

std::string fileDecodingFailure(const std::string& text) {
    try {
        AccessKeyStoreFile::decode(text);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(decoded)";
}

std::string firstRowText() {
    return R"({"createdAt":"2026-03-14T09:00:00Z","credential":"oauth-token","credentialHash":")" +
           storedHash + R"(","id":"R/1","name":{"other":"a/b"}})";
}

TEST(AccessKeyStoreFile, AnEmptyListIsWrittenExactly) {
    EXPECT_EQ(AccessKeyStoreFile::encode({}), R"({"connections":[],"version":1})");
}

TEST(AccessKeyStoreFile, RowsAreWrittenCompactlyInOrderWithSortedKeysAndPlainSlashes) {
    const std::vector<HTTPConnection> rows{
        {"R/1", ConnectionName::other("a/b"), CredentialKind::oauthToken, CredentialHash::hashing("a"),
         storedRowCreatedAt, std::nullopt},
        {"R2", ConnectionName::assistant(Assistant::goose), CredentialKind::endpointToken,
         CredentialHash::hashing("a"), storedRowCreatedAt, storedRowCreatedAt + std::chrono::seconds(90)},
    };
    const std::string text = AccessKeyStoreFile::encode(rows);
    EXPECT_EQ(
        text,
        R"({"connections":[)" + firstRowText() +
            R"(,{"createdAt":"2026-03-14T09:00:00Z","credential":"endpoint-token","credentialHash":")" +
            storedHash +
            R"(","id":"R2","lastUsedAt":"2026-03-14T09:01:30Z","name":{"assistant":"goose"}}],"version":1})");
    EXPECT_EQ(AccessKeyStoreFile::encode(rows), text);
    EXPECT_EQ(AccessKeyStoreFile::decode(text), rows);
}

TEST(AccessKeyStoreFile, FractionsOfSecondsAreDropped) {
    const HTTPConnection row{"R",
                             ConnectionName::other(""),
                             CredentialKind::oauthToken,
                             CredentialHash::hashing("a"),
                             storedRowCreatedAt + std::chrono::milliseconds(250),
                             std::nullopt};
    const std::vector<HTTPConnection> back = AccessKeyStoreFile::decode(AccessKeyStoreFile::encode({row}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].createdAt, storedRowCreatedAt);
    EXPECT_NE(back[0], row);
}

TEST(AccessKeyStoreFile, UnreadableDocuments) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string versionText =
        "the saved connections are version 2, and this version of Quorvel reads version 1";
    const Case cases[] = {
        {R"({"connections":[],"version":2})", versionText},
        {R"({"connections":[)" + firstRowText() + R"(],"version":2})", versionText},
        // Rows are decoded before the version is looked at.
        {R"({"connections":[{"id":"x"}],"version":2})", "HTTPConnection: \"name\" is missing."},
        {R"({"connections":[],"version":"1"})", "the connections file: \"version\" is not an integer."},
        {R"({"connections":[]})", "the connections file: \"version\" is missing."},
        {R"({"version":1})", "the connections file: \"connections\" is missing."},
        {R"([])", "the connections file must be a JSON object."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileDecodingFailure(c.text), c.message) << c.text;
    }
    EXPECT_NE(fileDecodingFailure("{\"connections\":["), "(decoded)");
    EXPECT_THROW(AccessKeyStoreFile::decode(R"({"connections":[],"version":3})"),
                 AccessKeyStoreFile::StoreFormatError);
}

TEST(AccessKeyStoreFile, TheFileLiesInTheApplicationFolder) {
    EXPECT_EQ(AccessKeyStoreFile::path("/home/ada", std::nullopt),
              "/home/ada/.local/share/Quorvel/http-connections.json");
    EXPECT_EQ(AccessKeyStoreFile::path("/home/ada", "/data"), "/data/Quorvel/http-connections.json");
}

} // namespace
} // namespace quorvel
